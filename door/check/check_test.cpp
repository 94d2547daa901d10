// The installation check on the sample installation and on broken copies of
// it: each fault found with its line, and the tree byte-identical after
// every run. The real program runs, so the exit status is the one a sysop's
// script sees.
#include "door/check/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/hostcheck.h"
#include "tools/sample/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar {
namespace {

constexpr uid_t kNobody = 65534;

struct CheckRun {
  int status = -1;
  std::string out;
};

// Runs volmar-check with `args`; `path` replaces PATH when given; `asNobody`
// runs it as an unprivileged user (root reads every file whatever its mode).
CheckRun runCheck(const std::vector<std::string>& args, const std::string& path = "", bool asNobody = false) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    ::close(pipeFd[0]);
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    if (asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    std::vector<char*> argv{const_cast<char*>("volmar-check")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VOLMAR_BUILD_DIR "/volmar-check", argv.data());
    _exit(127);
  }
  ::close(pipeFd[1]);
  CheckRun r;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  ::close(pipeFd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::vector<std::string> linesOf(const std::string& text, const std::string& kind) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (line.compare(0, kind.size(), kind) == 0) out.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The sample installation with conference names the host can hold.
SampleOptions sample() {
  SampleOptions o;
  o.conferences = {{1, "MAIN"}, {2, "SYSOP"}, {3, "PCTECH"}, {5, "PRIVATE"}};
  o.messagesPerConference = 12;
  return o;
}

TEST(InstallCheck, TheSampleInstallationIsReady) {
  Fixture f(sample(), false, false);
  const auto before = check::snapshot(f.root);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{f.path("door/")}, {f.path("door/"), "0"}, {f.path("door/"), "1"}}) {
    CheckRun r = runCheck(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(linesOf(r.out, "error").empty()) << r.out;
    EXPECT_TRUE(linesOf(r.out, "warning").empty()) << r.out;
    ASSERT_FALSE(linesOf(r.out, "volmar-check: 1 door folder").empty()) << r.out;
  }
  EXPECT_EQ(check::snapshot(f.root), before);
}

void replaceLine(Fixture& f, const std::string& file, int lineNo, const std::string& text) {
  std::string bytes = f.file(file), out;
  int n = 1;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    std::string line = bytes.substr(start, end - start);
    out += (n == lineNo ? text : line) + "\r\n";
    ++n;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  writeFile(f.path(file), out);
}

// A message file of two one-record messages (headers at records 3 and 5),
// written in place of the PCTECH conference's, then damaged by `damage`.
void twoMessages(Fixture& f, const std::function<void(std::string&)>& damage) {
  SampleMessage a, b;
  a.number = 301;
  b.number = 302;
  const std::string path = f.path("rbbs/msgs/PCTECHM.DEF");
  writeMessageFile(path, {a, b}, 1);
  std::string bytes = readFile(path);
  damage(bytes);
  writeFile(path, bytes);
}

void putField(std::string& bytes, size_t offset, const std::string& text) { bytes.replace(offset, text.size(), text); }

struct Broken {
  const char* name;
  std::function<void(Fixture&)> breakIt;
  const char* line;       // a part of the line that must report it
  std::string node = "";  // the node to check ("" = none)
  bool asNobody = false;  // the fault shows only to a user without root's rights
  std::string path = "";  // PATH for the check ("" = the test's own)
  int status = 1;
};

TEST(InstallCheck, EachBrokenInstallationIsFoundWithItsLine) {
  const std::string binFolder =
      std::filesystem::temp_directory_path() / ("volmar-check-bin-" + std::to_string(getpid()));
  const std::vector<Broken> cases = {
      {"no work folder", [](Fixture& f) { std::filesystem::remove_all(f.path("door/TMP")); },
       "(work folder): the folder "},
      {"a checkpoint that counts a message more than the file holds",
       [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 0, " 303    "); }); },
       "PCTECHM.DEF (message file of conference 3 PCTECH): the checkpoint's highest message number 303 is not the "
       "last message's number 302"},
      {"a checkpoint whose next record lies past the end",
       [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 74, " 9      "); }); },
       "PCTECHM.DEF (message file of conference 3 PCTECH): the checkpoint's next record 9 lies past the end of the "
       "file (6 records)"},
      {"a header whose block count runs past the end",
       [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 4 * 128 + 116, "9   "); }); },
       "the header at record 5 (message 302) counts 9 records, past the end of the file (6 records)"},
      {"message numbers out of order",
       [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 2 * 128 + 1, "305 "); }); },
       "message numbers do not ascend: 302 at record 5 follows 305"},
      {"a record after the checkpoint's next record (a warning only)",
       [](Fixture& f) { twoMessages(f, [](std::string& b) { b += std::string(128, ' '); }); },
       "PCTECHM.DEF (message file of conference 3 PCTECH): 1 record follows the checkpoint's next record 7: the next "
       "reply is written over them",
       "", false, "", 0},
      {"an unreadable user file",
       [](Fixture& f) {
         ::chmod(f.path("rbbs/users/PCTECHU.DEF").c_str(), 0);
         // Owned by the unprivileged user, so that only the file's mode keeps it out.
         if (geteuid() == 0)
           for (const auto& e : std::filesystem::recursive_directory_iterator(f.root))
             if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << e.path();
         if (geteuid() == 0 && ::lchown(f.root.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << f.root;
       },
       "PCTECHU.DEF (user file of conference 3 PCTECH): it cannot be read", "", geteuid() == 0},
      {"a user file of a partial record",
       [](Fixture& f) { writeFile(f.path("rbbs/users/SYSOPU.DEF"), f.file("rbbs/users/SYSOPU.DEF") + "x"); },
       "SYSOPU.DEF (user file of conference 2 SYSOP): it ends in a partial record (1 byte past"},
      {"a missing message file", [](Fixture& f) { std::filesystem::remove(f.path("rbbs/msgs/PRIVATEM.DEF")); },
       "(message file of conference 5 PRIVATE): "},
      {"a configuration item in a missing folder",
       [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 16, "C:\\NOWHERE\\VOLMAR.LOG"); },
       "VOLMAR.CFG item 16 (door log \"C:\\NOWHERE\\VOLMAR.LOG\"): the folder "},
      {"a bulletin path holding a NUL",
       [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 8, std::string("C:\\RBBS\0\\BLT", 12)); },
       "the door's command lines: the bulletin files (VOLMAR.CFG line 8) C:\\RBBS^@\\BLT holds a line end, ^Z or "
       "NUL"},
      {"a drive no folder stands for", [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 10, "D:\\NEWS.TXT"); },
       "VOLMAR.CFG item 10 (news file \"D:\\NEWS.TXT\"): no folder for drive D:"},
      {"26 items instead of 27", [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 26, "3F8"); },
       "VOLMAR.CFG: it holds 26 of the 27 items; item 27 (port interrupt line) is missing"},
      {"a conference number 300",
       [](Fixture& f) { writeFile(f.path("door/VOLMAR.LST"), f.file("door/VOLMAR.LST") + "300,BIG\r\n"); },
       "VOLMAR.LST: the conference number 300 is over 256"},
      {"volmar.ini without BBSID",
       [](Fixture& f) {
         std::string ini = f.file("door/volmar.ini");
         ini.erase(ini.find("BBSID"), ini.find('\n', ini.find("BBSID")) - ini.find("BBSID") + 1);
         writeFile(f.path("door/volmar.ini"), ini);
       },
       "volmar.ini: the key BBSID is missing (1 to 8 letters or digits); the door does not start"},
      {"a drop file without the speed", [](Fixture& f) { replaceLine(f, "rbbs/DORINFO1.DEF", 5, "FAST"); },
       "DORINFO1.DEF: drop file line 5: FAST", "1"},
      {"a missing drop file", [](Fixture& f) { std::filesystem::remove(f.path("rbbs/DORINFO1.DEF")); },
       "the drop file of node 1 is missing", "1"},
      {"a node character the door refuses", [](Fixture&) {}, "node #: Error: Node number # out of range...", "#"},
      {"a non-standard port without a COMZ device", [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 26, "2E8,5"); },
       "VOLMAR.CFG item 27 (port interrupt line \"5\") and "},
      {"sz missing from PATH",
       [binFolder](Fixture&) {
         std::filesystem::create_directories(binFolder);
         for (const char* p : {"sb", "sx", "rz", "rb", "rx"}) {
           std::error_code ec;
           std::filesystem::create_symlink("/usr/bin/" + std::string(p), binFolder + "/" + p, ec);
         }
       },
       "volmar.ini SZ: the transfer program sz does not run: sz is not found on PATH", "", false, binFolder},
      {"sz named at a path that does not exist",
       [](Fixture& f) { writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "SZ = /nonexistent/sz\n"); },
       "volmar.ini SZ: the transfer program /nonexistent/sz does not run: /nonexistent/sz is missing"},
      {"a caller on the door's own terminal (no fault)",
       [](Fixture& f) { writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = stdio\n"); },
       ": 0 errors, 0 warnings", "1", false, "", 0},
      {"a CONSOLE file in a missing folder",
       [](Fixture& f) {
         writeFile(f.path("door/volmar.ini"),
                   f.file("door/volmar.ini") + "COM1 = STDIO\nCONSOLE = /nonexistent/view\n");
       },
       "volmar.ini CONSOLE (\"/nonexistent/view\"): the folder /nonexistent does not exist", "1"},
      {"a conference name over 7 characters (a warning only)",
       [](Fixture& f) {
         writeFile(f.path("door/VOLMAR.LST"), f.file("door/VOLMAR.LST") + "6,TOOLONGNAME\r\n");
         writeFile(f.path("rbbs/users/TOOLONGNAMEU.DEF"), f.file("rbbs/users/PCTECHU.DEF"));
         writeFile(f.path("rbbs/msgs/TOOLONGNAMEM.DEF"), f.file("rbbs/msgs/PCTECHM.DEF"));
       },
       "VOLMAR.LST conference 6 TOOLONGNAME: the name is longer than 7 characters", "", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(sample(), false, false);
    c.breakIt(f);
    const auto before = check::snapshot(f.root);
    std::vector<std::string> args{f.path("door/")};
    if (!c.node.empty()) args.push_back(c.node);
    CheckRun r = runCheck(args, c.path, c.asNobody);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    if (c.status == 1) {
      // The fault is reported on an error line of its own.
      bool onErrorLine = false;
      for (const auto& l : linesOf(r.out, "error: ")) onErrorLine = onErrorLine || l.find(c.line) != std::string::npos;
      EXPECT_TRUE(onErrorLine) << r.out;
    }
    EXPECT_EQ(check::changedPaths(before, check::snapshot(f.root)), std::vector<std::string>{});
    ::chmod(f.path("rbbs/users/PCTECHU.DEF").c_str(), 0644);
  }
  std::filesystem::remove_all(binFolder);
}

TEST(InstallCheck, NodesSharingAWorkFolder) {
  Fixture f(sample(), false, false);
  // A second door folder whose TMP is the first one's.
  std::filesystem::create_directories(f.path("door2"));
  for (const char* name : {"volmar.ini", "VOLMAR.CFG", "VOLMAR.LST", "VOLMAR.HLP", "welcome", "epilog"})
    std::filesystem::copy_file(f.path(std::string("door/") + name), f.path(std::string("door2/") + name));
  std::filesystem::create_directory_symlink(f.path("door/TMP"), f.path("door2/TMP"));
  const auto before = check::snapshot(f.root);
  CheckRun r = runCheck({f.path("door/"), f.path("door2/"), "0"});
  EXPECT_EQ(r.status, 1) << r.out;
  const auto errors = linesOf(r.out, "error: ");
  ASSERT_EQ(errors.size(), 1u) << r.out;
  EXPECT_NE(
      errors[0].find("(work folder of " + f.path("door2/") + "): it is also the work folder of " + f.path("door/")),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("volmar-check: 2 door folders for node 0: 1 error, 0 warnings"), std::string::npos) << r.out;
  EXPECT_EQ(check::changedPaths(before, check::snapshot(f.root)), std::vector<std::string>{});
}

TEST(InstallCheck, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> folders;
    std::string node;
    bool usable;
  } cases[] = {
      {{"door/"}, {"door/"}, "", true},
      {{"door/", "1"}, {"door/"}, "1", true},
      {{"a/", "b/", "z"}, {"a/", "b/"}, "z", true},
      {{"a/", "b/"}, {"a/", "b/"}, "", true},
      {{"1"}, {"1"}, "", true},  // a lone argument is the door folder
      {{"a/", "./1"}, {"a/", "./1"}, "", true},
      {{}, {}, "", false},
      {{"-x", "door/"}, {"-x", "door/"}, "", false},
  };
  for (const auto& c : cases) {
    installcheck::CheckCommand got = installcheck::parseCheckCommand(c.args);
    EXPECT_EQ(got.doorFolders, c.folders);
    EXPECT_EQ(got.node, c.node);
    EXPECT_EQ(got.usageError.empty(), c.usable);
  }
  CheckRun help = runCheck({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: volmar-check DOORDIR... [NODE]"), std::string::npos);
  EXPECT_EQ(runCheck({}).status, 2);
}

}  // namespace
}  // namespace volmar
