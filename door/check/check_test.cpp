// The installation check on the sample installation and on broken copies of
// it: each fault found with its line, and the tree byte-identical after
// every run. The real program runs, so the exit status is the one a sysop's
// script sees.
#include "door/check/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/profile_layout.h"
#include "common/text.h"

#include "testing/hostcheck.h"
#include "testing/otheraccount.h"
#include "testing/replies.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar {
namespace {

constexpr uid_t kNobody = 65534;

struct CheckRun {
  int status = -1;
  std::string out;
};

// What a child program is started with besides its arguments: `path`
// replaces PATH when given, `asNobody` runs it as an unprivileged user (root
// reads every file whatever its mode), `cwd` is its current folder.
// A folder that every child program finds nearly full: a file system of 4
// KiB of its own is mounted on it, in a mount namespace of the child's own,
// so that nothing outside the child sees it and it goes with the child.
std::string& nearlyFullFolder() {
  static std::string folder;
  return folder;
}

bool mountNearlyFull(const std::string& folder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("nearlyfull", folder.c_str(), "tmpfs", 0, "size=4k,mode=0777") == 0;
}

// Whether this machine lets a test mount such a file system (root, and
// mount namespaces allowed).
bool canMountNearlyFull() {
  pid_t pid = fork();
  if (pid == 0) _exit(mountNearlyFull("/tmp") ? 0 : 1);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void prepareChild(const std::string& path, bool asNobody, const std::string& cwd) {
  if (!nearlyFullFolder().empty() && !mountNearlyFull(nearlyFullFolder())) _exit(124);
  if (!path.empty()) setenv("PATH", path.c_str(), 1);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
  if (asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
}

// Runs volmar-check (of the folder `bin`) with `args`.
CheckRun runCheck(const std::vector<std::string>& args, const std::string& path = "", bool asNobody = false,
                  const std::string& cwd = "", const std::string& bin = VOLMAR_BUILD_DIR) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    ::close(pipeFd[0]);
    prepareChild(path, asNobody, cwd);
    std::vector<char*> argv{const_cast<char*>("volmar-check")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv((bin + "/volmar-check").c_str(), argv.data());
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

// The door's own run on an installation: what a caller would have met.
struct DoorRun {
  int status = -1;  // -1: it had to be stopped
  std::string screen;
  std::string log;
};

// Keys the caller types once `waitFor` has appeared on the screen (after
// what the previous step waited for; "" types at once).
struct Step {
  std::string waitFor;
  std::string keys;
};

// The words of a text between its blanks.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  for (size_t start = 0; start <= text.size();) {
    size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Runs the door program (of the folder `bin`) for `node` on the
// installation's door folder. A local caller types at the keyboard (a
// pipe); with `onTerminal` the door runs on a pseudo-terminal as its own
// standard input and output (a STDIO line), the way a telnet or ssh server
// starts it, and the caller types there. With `unquoted` the door folder
// reaches the door as the words of its path (a host's door entry without
// quotes around a folder with blanks).
DoorRun runTheDoor(const Fixture& f, const std::string& doorFolder, const std::string& node,
                   const std::vector<Step>& steps, const std::string& path, bool asNobody, const std::string& cwd,
                   bool onTerminal, const std::string& bin, bool unquoted = false) {
  const std::string door = bin + "/volmar", folder = f.path(doorFolder);
  auto exec = [&] {
    prepareChild(path, asNobody, cwd);
    std::vector<std::string> words{"volmar", node};
    for (const auto& w : unquoted ? wordsOf(folder) : std::vector<std::string>{folder}) words.push_back(w);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(door.c_str(), argv.data());
    _exit(127);
  };
  int keysFd = -1, screenFd = -1;
  pid_t pid = -1;
  if (onTerminal) {
    int master = -1;
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) exec();
    keysFd = screenFd = master;
  } else {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      ::close(in[1]);
      ::close(out[0]);
      exec();
    }
    ::close(in[0]);
    ::close(out[1]);
    keysFd = in[1];
    screenFd = out[0];
  }
  DoorRun r;
  size_t step = 0, from = 0;
  bool ended = false;
  int st = 0;
  // A guard only: a session that waits for a key it never gets ends by the
  // idle limit, minutes later.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < guard) {
    if (step < steps.size()) {
      size_t at = r.screen.find(steps[step].waitFor, from);
      if (at != std::string::npos) {
        from = at + steps[step].waitFor.size();
        const std::string& k = steps[step].keys;
        if (::write(keysFd, k.data(), k.size()) != static_cast<ssize_t>(k.size())) ADD_FAILURE() << "keys";
        ++step;
        continue;
      }
    }
    pollfd p{screenFd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::read(screenFd, buf, sizeof buf);
      if (n > 0) r.screen.append(buf, static_cast<size_t>(n));
      else if (ended) break;  // the output is over
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (ended) {
      break;
    }
    if (!ended && waitpid(pid, &st, WNOHANG) == pid) ended = true;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  } else {
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ::close(screenFd);
  if (keysFd != screenFd) ::close(keysFd);
  r.log = readFile(f.path("door/VOLMAR.LOG"));
  return r;
}

// Whether the caller's session went through: the door started, logged the
// caller in and out, met no failure, and did what the session came for
// (`done`, a line of the door log; "" for a visit that only looks in).
bool sessionWentThrough(const DoorRun& d, const std::string& done) {
  return d.status == 0 && d.log.find(" entered VOLMAR (tm) DOOR") != std::string::npos &&
         d.log.find(" exited VOLMAR (tm) DOOR") != std::string::npos && d.log.find("+++") == std::string::npos &&
         d.log.find(done) != std::string::npos;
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

// How the door's own run meets an installation.
struct DoorWay {
  std::string node = "0";
  // A local caller who asks for bulletins, news and the new-files list,
  // selects every conference, downloads and returns: the pointers move
  // only when all of it went through.
  std::vector<Step> steps = {{"", "\rB\rN\rF\rS\rALLSINCE\r\rD\rR\r"}};
  std::string done = "---Updated HIGH message pointers";  // the door log's line of a session that went through
  bool onTerminal = false;
  bool fromParent = false;  // the check and the door run in the installation's parent folder
  std::function<void(Fixture&)> prepare = {};  // what the caller brings (a reply packet)
  // What the session left wrong in the host's files ("" = nothing).
  std::function<std::string(Fixture&)> harm = {};
};

struct Broken {
  const char* name;
  std::function<void(Fixture&)> breakIt;
  const char* line;       // a part of the line that must report it
  std::string node = "";  // the node to check ("" = none)
  bool asNobody = false;  // the fault shows only to a user without root's rights
  bool ownPath = false;   // PATH is the installation's bin folder (else the test's own)
  int status = 1;
  DoorWay door = {};
  std::string doorFolder = "door/";  // as given to the check and the door
  const char* absent = "";            // a text the report must not hold
  std::string installFolder = "";     // the installation's folder inside the fresh one ("" = the fresh one)
  bool unquoted = false;              // the door folder is given as the words of its path
  std::string nearlyFull = "";        // a folder of the installation with 4 KiB free
  // A warning of what fails the door while it holds (free room): the door
  // log's line of that failure.
  std::string warnedFailure = "";
};

// A caller on a STDIO line (the door on a terminal of its own) who looks in
// and returns.
DoorWay remoteVisit() {
  DoorWay w;
  w.node = "1";
  w.onTerminal = true;
  w.steps = {{"<press return to continue>", "\r"}, {"Enter your selection", "R\r"}};
  w.done = "";
  return w;
}
// A caller on a STDIO line who downloads with ZMODEM: the packet goes out
// only when the transfer program runs. After a failed transfer the caller
// answers the pause and returns.
DoorWay remoteDownload() {
  DoorWay w = remoteVisit();
  w.steps = {{"<press return to continue>", "\rS\rALLSINCE\r\rD\r"},
             {"Please select:", "Z\r"},
             {"<press return to continue>", "\rR\r"},
             {"Enter your selection", "R\r"}};
  w.done = "---Updated HIGH message pointers";
  return w;
}

// The message numbers of a message file in the order of its headers, read
// up to the checkpoint's next record; "" when they ascend.
std::string numbersOutOfOrder(const std::string& bytes) {
  check::MessageFileShape shape;
  if (!check::messageFileProblem(bytes, &shape).empty()) return "";
  long last = -1;
  for (long rec = shape.nodeRecs + 2; rec < shape.nextRec;) {
    const std::string header = bytes.substr(static_cast<size_t>(rec - 1) * 128, 128);
    const long number = check::decimalField(header.substr(1, 4));
    if (number <= last) return std::to_string(number) + " follows " + std::to_string(last);
    last = number;
    rec += check::decimalField(header.substr(116, 4));
  }
  return "";
}

// A local caller who uploads a reply to PCTECH: the message file must come
// out of it whole, its numbers ascending.
DoorWay replyToPctech() {
  DoorWay w;
  w.steps = {{"", "\rU\rR\r"}};
  w.done = "---1 message imported to PCTECH";
  w.prepare = [](Fixture& f) {
    replies::Reply r;
    r.conference = 3;
    writeFile(f.path("door/TMP/VOLTEST.REP"),
              replies::zipArchive({{"VOLTEST.MSG", replies::replyFile("VOLTEST", {r})}}));
  };
  w.harm = [](Fixture& f) {
    const std::string bytes = f.file("rbbs/msgs/PCTECHM.DEF");
    std::string why = check::messageFileProblem(bytes);
    return why.empty() ? numbersOutOfOrder(bytes) : why;
  };
  return w;
}

// The reply to PCTECH, refused at unpacking: the caller answers the pause
// after the refusal and returns.
DoorWay refusedReply() {
  DoorWay w = replyToPctech();
  w.steps = {{"", "\rU\r"}, {"Sorry, bad packet", ""}, {"<press return to continue>", "\r"}, {"Enter your selection", "R\r"}};
  return w;
}

// The local caller's download that finds no mail: asked whether to send
// the extras alone, the caller says no and returns.
DoorWay noMailFound() {
  DoorWay w;
  w.steps = {{"", "\rB\rN\rF\rS\rALLSINCE\r\rD\r"}, {"<Y or N>: ", "N\r"}, {"Enter your selection", "R\r"}};
  return w;
}

void appendTo(Fixture& f, const std::string& file, const std::string& bytes) {
  writeFile(f.path(file), f.file(file) + bytes);
}

// Replaces the drop file of `node` with these lines.
void dropFile(Fixture& f, const std::string& node, const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  writeFile(f.path("rbbs/DORINFO" + node + ".DEF"), out);
}

// A bin folder on the installation with every transfer program but sz.
void binWithoutSz(Fixture& f) {
  std::filesystem::create_directories(f.path("bin"));
  for (const char* p : {"sb", "sx", "rz", "rb", "rx"})
    std::filesystem::create_symlink("/usr/bin/" + std::string(p), f.path("bin/") + p);
}

// A profile file in the older layout (52 records of 80 bytes per caller)
// that stores AL JONES, then JOHN SMITH with the main conference selected
// for all mail.
std::string oldLayoutProfile() {
  namespace pl = volmar::profile;
  auto header = [](const std::string& name) {
    pl::Header h;
    h.name = name;
    h.protocol = "None";
    h.bulletins = h.news = h.files = "N";
    h.ansi = "Y";
    h.expert = "N";
    h.colorCodes = "WYyRGY";
    h.sinceDate = "05-10-93";
    h.hotKeys = " ";
    return pl::buildHeader(h);
  };
  const std::string blank(pl::kRecordLength, ' ');
  std::string first = header("AL JONES");
  std::string second = header("JOHN SMITH") + padRight("MAIN", 7) + "   " + padRight("A", 3) + "  ";
  second = padRight(second, 2 * pl::kRecordLength);
  while (first.size() < static_cast<size_t>(pl::kOldBlockRecords * pl::kRecordLength)) first += blank;
  while (second.size() < static_cast<size_t>(pl::kOldBlockRecords * pl::kRecordLength)) second += blank;
  return first + second;
}

// File descriptors a case holds open while the check and the door run (a
// lock another node holds), closed after the case.
std::vector<int>& heldFiles() {
  static std::vector<int> fds;
  return fds;
}

// Holds the checkpoint lock a reply import takes on a message file.
void holdCheckpointLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 128;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) ADD_FAILURE() << "cannot lock " << path;
  heldFiles().push_back(fd);
}

// Takes every right to `relative` away, and gives the installation to the
// unprivileged user, so that only that mode keeps it out (root reads every
// file whatever its mode).
void unreadableToNobody(Fixture& f, const std::string& relative) {
  ::chmod(f.path(relative).c_str(), 0);
  if (geteuid() != 0) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           f.root, std::filesystem::directory_options::skip_permission_denied))
    if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << e.path();
  if (::lchown(f.root.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << f.root;
}

// How many times the door log holds `text`.
size_t timesLogged(Fixture& f, const std::string& text) {
  const std::string log = f.log();
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

const std::vector<Broken>& brokenInstallations() {
  static const std::vector<Broken> cases = [] {
    std::vector<Broken> c = {
        {"no work folder", [](Fixture& f) { std::filesystem::remove_all(f.path("door/TMP")); },
         "(work folder): the folder "},
        {"a checkpoint whose highest number is above the last message's (a warning only)",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 0, " 303    "); }); },
         "PCTECHM.DEF (message file of conference 3 PCTECH): the checkpoint's highest message number 303 is "
         "above the last message's number 302, so the next reply is numbered 304",
         "", false, false, 0},
        {"a text record that reads like a header (a warning only)",
         [](Fixture& f) {
           twoMessages(f, [](std::string& b) {
             std::string lookalike(128, 'x');
             lookalike.replace(1, 4, "5   ");
             lookalike.replace(116, 4, "2   ");
             b.replace(3 * 128, 128, lookalike);
           });
         },
         "PCTECHM.DEF (message file of conference 3 PCTECH): 1 text record reads like a message header (the first "
         "at record 4): the door finds headers by their record counts",
         "", false, false, 0},
        {"a highest message number past what a pointer holds (a warning only)",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 0, " 70000  "); }); },
         "PCTECHM.DEF (message file of conference 3 PCTECH): the highest message number 70000 is past the 65535 a "
         "caller's pointer holds: pointers stay at 65535",
         "", false, false, 0},
        {"a checkpoint whose highest number is below the last message's",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 0, " 301    "); }); },
         "PCTECHM.DEF (message file of conference 3 PCTECH): the checkpoint's highest message number 301 is "
         "below the last message's number 302: the next reply would be numbered 302 again"},
        {"a checkpoint whose next record lies past the end",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 74, " 9      "); }); },
         "PCTECHM.DEF (message file of conference 3 PCTECH): the checkpoint's next record 9 lies past the end of "
         "the file (6 records)"},
        {"a header whose block count runs past the end",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 4 * 128 + 116, "9   "); }); },
         "the header at record 5 (message 302) counts 9 records, past the end of the file (6 records)"},
        {"message numbers out of order",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { putField(b, 2 * 128 + 1, "305 "); }); },
         "message numbers do not ascend: 302 at record 5 follows 305"},
        {"a record after the checkpoint's next record (a warning only)",
         [](Fixture& f) { twoMessages(f, [](std::string& b) { b += std::string(128, ' '); }); },
         "PCTECHM.DEF (message file of conference 3 PCTECH): 1 record follows the checkpoint's next record 7: the "
         "next reply is written over them",
         "", false, false, 0},
        {"an unreadable user file",
         [](Fixture& f) { unreadableToNobody(f, "rbbs/users/PCTECHU.DEF"); },
         "PCTECHU.DEF (user file of conference 3 PCTECH): it cannot be read", "", geteuid() == 0},
        {"a user file that ends in a byte past its records (a warning only)",
         [](Fixture& f) { appendTo(f, "rbbs/users/PCTECHU.DEF", "x"); },
         "PCTECHU.DEF (user file of conference 3 PCTECH): it ends in a partial record (1 byte past the last whole "
         "one), which the door's lookup leaves out",
         "", false, false, 0},
        {"a user file that ends in most of a record",
         [](Fixture& f) { appendTo(f, "rbbs/users/PCTECHU.DEF", std::string(100, ' ')); },
         "PCTECHU.DEF (user file of conference 3 PCTECH): it ends in a partial record (100 bytes past the last "
         "whole one), which the door counts as a record"},
        {"a missing message file", [](Fixture& f) { std::filesystem::remove(f.path("rbbs/msgs/PCTECHM.DEF")); },
         "(message file of conference 3 PCTECH): "},
        {"a news date column without its label",
         [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 22, "1"); },
         "VOLMAR.CFG: configuration item 22 (the news file's date column) is \"1\", where three characters such as "
         "NC= stand before the column"},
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
        {"a conference number 300", [](Fixture& f) { appendTo(f, "door/VOLMAR.LST", "300,BIG\r\n"); },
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
        {"a non-standard port without a COMZ device",
         [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 26, "2E8,5"); },
         "VOLMAR.CFG item 27 (port interrupt line \"5\") and ", "1"},
        {"a non-standard port without a COMZ device, for a local node (a warning only)",
         [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 26, "2E8,5"); },
         "VOLMAR.CFG item 27 (port interrupt line \"5\") and ", "0", false, false, 0},
        {"sz missing from PATH, for a caller on a line",
         [](Fixture& f) {
           binWithoutSz(f);
           appendTo(f, "door/volmar.ini", "COM1 = STDIO\n");
         },
         "volmar.ini SZ: the transfer program sz does not run: sz is not found on PATH", "1", false, true},
        {"sz missing from PATH, for a local node (a warning only)", binWithoutSz,
         "volmar.ini SZ: the transfer program sz does not run: sz is not found on PATH", "0", false, true, 0},
        {"sz named at a path that does not exist, for a local node (a warning only)",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "SZ = /nonexistent/sz\n"); },
         "volmar.ini SZ: the transfer program /nonexistent/sz does not run: /nonexistent/sz is missing (a local "
         "node needs none",
         "0", false, false, 0},
        {"a caller on the door's own terminal (no fault)",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "COM1 = stdio\n"); }, ": 0 errors, 0 warnings", "1", false,
         false, 0},
        {"a CONSOLE file in a missing folder",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "COM1 = STDIO\nCONSOLE = /nonexistent/view\n"); },
         "volmar.ini CONSOLE (\"/nonexistent/view\"): the folder /nonexistent does not exist", "1"},
        {"a CONSOLE file in a missing folder, for a local node (a warning only)",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "COM1 = STDIO\nCONSOLE = /nonexistent/view\n"); },
         "volmar.ini CONSOLE (\"/nonexistent/view\"): the folder /nonexistent does not exist (the door uses it "
         "only for a caller on a STDIO line, and node 0's caller is not on one)",
         "0", false, false, 0},
        {"a CHARSET the door does not know", [](Fixture& f) { appendTo(f, "door/volmar.ini", "CHARSET = LATIN1\n"); },
         "CHARSET must be CP437 or UTF-8, found \"LATIN1\"; the door does not start", "0"},
        {"a caller on the door's own terminal in UTF-8 (no fault)",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "COM1 = stdio\ncharset = utf-8\n"); },
         ": 0 errors, 0 warnings", "1", false, false, 0},
        {"a help file and a BBS name written in UTF-8 (a warning only)",
         [](Fixture& f) {
           appendTo(f, "door/VOLMAR.HLP", "Caf\xc3\xa9 \xe2\x94\x80\r\n");
           appendTo(f, "door/volmar.ini", "BBSNAME = Caf\xc3\xa9 BBS\n");
         },
         "VOLMAR.HLP: it is written in UTF-8, but the door's texts are code page 437", "0", false, false, 0},
        {"a conference name over 7 characters (a warning only)",
         [](Fixture& f) {
           appendTo(f, "door/VOLMAR.LST", "6,TOOLONGNAME\r\n");
           writeFile(f.path("rbbs/users/TOOLONGNAMEU.DEF"), f.file("rbbs/users/PCTECHU.DEF"));
           writeFile(f.path("rbbs/msgs/TOOLONGNAMEM.DEF"), f.file("rbbs/msgs/PCTECHM.DEF"));
         },
         "VOLMAR.LST conference 6 TOOLONGNAME: the name is longer than 7 characters", "", false, false, 0},
        {"a door folder without its trailing /", [](Fixture&) {},
         "DOORvolmar.ini: cannot read the installation settings file ", "0"},
        {"a port whose device is not a terminal",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "COM1 = /dev/null\n"); },
         "volmar.ini COM1: the device /dev/null is not a terminal: the door stops at start with error 57", "1"},
        {"a drop file of 8 lines",
         [](Fixture& f) {
           dropFile(f, "0", {"BBS", "JANE", "SYSOP", "COM0", "0 BAUD,N,8,1", "0", "JOHN", "SMITH"});
         },
         "DORINFO0.DEF line 12: the drop file has 8 lines and no line 12, so the caller has no time left", "0"},
        {"a drop file that gives no minutes", [](Fixture& f) { replaceLine(f, "rbbs/DORINFO0.DEF", 12, "0"); },
         "DORINFO0.DEF line 12: line 12 (\"0\") gives no minutes, so the caller has no time left", "0"},
        {"a profile file in the older layout",
         [](Fixture& f) { writeFile(f.path("door/VOLMAR.PRO"), oldLayoutProfile()); },
         "VOLMAR.CFG item 19 (profile file \"C:\\DOOR\\VOLMAR.PRO\"): its 8320 bytes are 2 callers of the older "
         "layout (52 records each), not whole blocks of the door's 33 records"},
        {"a profile file converted from the older layout (no fault)",
         [](Fixture& f) {
           writeFile(f.path("old.pro"), oldLayoutProfile());
           const std::string cmd = std::string(VOLMAR_BUILD_DIR "/recast ") + f.path("old.pro") + " " +
                                   f.path("door/VOLMAR.PRO") + " >/dev/null";
           if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
         },
         ": 0 errors, 0 warnings", "0", false, false, 0},
        {"a relative drive folder (a warning only)",
         [](Fixture& f) {
           std::string ini = f.file("door/volmar.ini");
           const size_t at = ini.find("DRIVE C = ");
           ini.replace(at, ini.find('\n', at) - at,
                       "DRIVE C = " + std::filesystem::path(f.root).filename().string());
           writeFile(f.path("door/volmar.ini"), ini);
         },
         "volmar.ini DRIVE C: the folder \"", "0", false, false, 0},
        {"an unknown key in volmar.ini",
         [](Fixture& f) { appendTo(f, "door/volmar.ini", "COLOURS = 16\n"); }, "volmar.ini line 6: unknown key COLOURS",
         "0"},
        {"a message file another node is entering replies into (a warning only)",
         [](Fixture& f) {
           holdCheckpointLock(f.path("rbbs/msgs/PCTECHM.DEF"));
           appendTo(f, "rbbs/msgs/PCTECHM.DEF", std::string(64, 'x'));  // half a record written
         },
         "PCTECHM.DEF (message file of conference 3 PCTECH): another node is entering replies into it", "0", false,
         false, 0},
        {"a missing bulletin folder (a warning only)",
         [](Fixture& f) { std::filesystem::remove_all(f.path("rbbs/blt")); },
         "VOLMAR.CFG item 8 (bulletin path and prefix \"C:\\RBBS\\BLT\\BULLET\"): the folder ", "0", false, false,
         0},
        {"a missing file-directory folder",
         [](Fixture& f) { std::filesystem::remove_all(f.path("rbbs/files")); },
         "VOLMAR.CFG item 9 (file directory \"C:\\RBBS\\FILES\\FMS.DIR\"): the folder ", "0"},
        {"a missing file directory in its folder (a warning only)",
         [](Fixture& f) { std::filesystem::remove(f.path("rbbs/files/FMS.DIR")); },
         "VOLMAR.CFG item 9 (file directory \"C:\\RBBS\\FILES\\FMS.DIR\"): it does not exist, so the new-files list "
         "is always empty",
         "0", false, false, 0},
        {.name = "an unreadable bulletin (a warning only)",
         .breakIt = [](Fixture& f) { unreadableToNobody(f, "rbbs/blt/BULLET2"); },
         .line = "BULLET2 (bulletin 2): it cannot be read, so packets go out without it",
         .asNobody = geteuid() == 0,
         .status = 0},
        {.name = "an unreadable bulletin folder (a warning only)",
         .breakIt = [](Fixture& f) { unreadableToNobody(f, "rbbs/blt"); },
         .line = "VOLMAR.CFG item 8 (bulletin path and prefix \"C:\\RBBS\\BLT\\BULLET\"): the folder ",
         .asNobody = geteuid() == 0,
         .status = 0},
        {.name = "an unpacking limit of 100 bytes",
         .breakIt = [](Fixture& f) { appendTo(f, "door/volmar.ini", "UNZIPMAXBYTES = 100\n"); },
         .line = "volmar.ini UNZIPMAXBYTES: it is 100, below the 384 bytes of a reply packet with one short reply",
         .door = refusedReply()},
        {.name = "an unpacking limit of no members",
         .breakIt = [](Fixture& f) { appendTo(f, "door/volmar.ini", "UNZIPMAXMEMBERS = 0\n"); },
         .line = "volmar.ini UNZIPMAXMEMBERS: it is 0, and no reply packet fits",
         .door = refusedReply()},
        {.name = "a work folder with 4 KiB free (a warning of a failing download)",
         .breakIt = [](Fixture&) {},
         .line = "(work folder): its file system has 4096 bytes free, and a download of all the mail needs up to ",
         .status = 0,
         .nearlyFull = "door/TMP",
         .warnedFailure = "+++Error: 61 in VOLMAR Subroutine: \"DOWNLOAD\""},
        {.name = "byte-order marks in front of the door's files and a ^Z after volmar.ini (no fault)",
         .breakIt =
             [](Fixture& f) {
               for (const char* file : {"door/volmar.ini", "door/VOLMAR.CFG", "door/VOLMAR.LST", "rbbs/DORINFO0.DEF"})
                 writeFile(f.path(file), "\xEF\xBB\xBF" + f.file(file));
               appendTo(f, "door/volmar.ini", "\x1a");
             },
         .line = ": 0 errors, 0 warnings",
         .node = "0",
         .status = 0},
        {.name = "an invisible byte in volmar.ini",
         .breakIt = [](Fixture& f) { appendTo(f, "door/volmar.ini", "BBSID = AB\x01" "C\n"); },
         .line = "volmar.ini line 6: BBSID must be 1 to 8 letters or digits, found \"AB^AC\""},
        {.name = "an empty conference list",
         .breakIt = [](Fixture& f) { writeFile(f.path("door/VOLMAR.LST"), ""); },
         .line = "VOLMAR.LST: it lists no conference, so every packet the door makes is empty",
         .door = noMailFound()},
        {.name = "a caller in no conference",
         .breakIt =
             [](Fixture& f) {
               dropFile(f, "0", {"BBS", "JANE", "SYSOP", "COM0", "0 BAUD,N,8,1", "0", "NEW", "CALLER", "SALEM",
                                 "1", "10", "60"});
             },
         .line = "DORINFO0.DEF lines 7 and 8: its caller NEW CALLER is in none of the conferences' user files",
         .node = "0",
         .door = noMailFound()},
        {.name = "a caller who may read no conference",
         .breakIt = [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 11, "32000"); },
         .line = "DORINFO0.DEF lines 7 and 8: its caller JOHN SMITH may read none of the conferences it is in",
         .node = "0",
         .door = noMailFound()},
        {.name = "one conference's host files under two numbers (a warning only)",
         .breakIt = [](Fixture& f) { appendTo(f, "door/VOLMAR.LST", "6,PCTECH\r\n"); },
         .line = "VOLMAR.LST conference 6 PCTECH: it has the host files of conference 3 PCTECH",
         .status = 0,
         .door = {.harm = [](Fixture& f) {
           return timesLogged(f, "exported from PCTECH") == 1 ? std::string() : "PCTECH went into the packet twice";
         }}},
        {.name = "a most-messages item past what a number holds (a warning only)",
         .breakIt = [](Fixture& f) { replaceLine(f, "door/VOLMAR.CFG", 20, "99999999999999999999"); },
         .line = "VOLMAR.CFG item 20 (most messages per conference \"99999999999999999999\"): the number does not "
                 "fit the door's field, which holds it at 2147483647",
         .status = 0,
         .door = {.harm = [](Fixture& f) {
           return timesLogged(f, "---Limit of") == 0 ? std::string() : "a limit stopped the download";
         }}},
        {.name = "a key given twice in volmar.ini (a warning only)",
         .breakIt = [](Fixture& f) { appendTo(f, "door/volmar.ini", "INSTALLNUM = 7\n"); },
         .line = "volmar.ini lines 4 and 6: both give INSTALLNUM; the door takes line 6's value",
         .status = 0},
        {.name = "a door folder with a blank, given unquoted (no fault)",
         .breakIt = [](Fixture&) {},
         .line = ": 0 errors, 0 warnings",
         .node = "0",
         .status = 0,
         .installFolder = "my bbs",
         .unquoted = true},
    };
    for (auto& b : c) {
      const std::string name = b.name;
      if (name.find("STDIO") != std::string::npos || name.rfind("a caller on the door's own terminal", 0) == 0 ||
          (name.find("CONSOLE") != std::string::npos && b.node == "1"))
        b.door = remoteVisit();
      if (name == "sz missing from PATH, for a caller on a line") b.door = remoteDownload();
      if (name == "a door folder without its trailing /") b.doorFolder = "door";
      if (name == "a profile file in the older layout" ||
          name == "a profile file converted from the older layout (no fault)") {
        // No selection of its own: the download finds mail only where the
        // stored profile selected it. Without one the door asks whether to
        // send the extras; R answers no there.
        b.door.steps = {{"", "\rD\rR\rR\r"}};
        b.door.done = "messages exported from MAIN";
      }
      if (name == "an unknown key in volmar.ini") b.absent = "drop file";
      // A damaged message file shows when a reply goes in.
      if (name.find("checkpoint") != std::string::npos || name.find("header") != std::string::npos ||
          name.find("message numbers") != std::string::npos)
        b.door = replyToPctech();
      // The caller's conference is read where the lookup finds the caller.
      if (name.find("user file that ends") != std::string::npos) b.door.done = "messages exported from PCTECH";
      if (name == "a relative drive folder (a warning only)") b.door.fromParent = true;
      if (!b.node.empty() && b.node != "1") b.door.node = b.node;
      if (b.node == "1" && !b.door.onTerminal) b.door.node = "1";
    }
    return c;
  }();
  return cases;
}

class BrokenInstallation : public testing::TestWithParam<size_t> {};

// The check finds the fault on a line of its own, an error or a warning as
// the case says, changes nothing, and the door's own run agrees: it fails
// where the check says error, and the caller's session goes through where
// it says warning or nothing.
TEST_P(BrokenInstallation, TheCheckFindsItAndTheDoorAgrees) {
  const Broken& c = brokenInstallations()[GetParam()];
  SCOPED_TRACE(c.name);
  if (!c.nearlyFull.empty() && !canMountNearlyFull())
    GTEST_SKIP() << "a file system of 4 KiB cannot be mounted here (it takes root and mount namespaces)";
  Fixture f(sample(), false, false, c.installFolder);
  c.breakIt(f);
  const std::string cwd = std::filesystem::path(f.root).parent_path();
  const std::string path = c.ownPath ? f.path("bin") : "";
  // Another account may not enter the build folder: it runs copies.
  std::string bin = VOLMAR_BUILD_DIR;
  if (c.asNobody) {
    bin = f.path("programs");
    const std::string why = copyForOtherAccounts({VOLMAR_BUILD_DIR "/volmar-check", VOLMAR_BUILD_DIR "/volmar"}, bin);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  const auto before = check::snapshot(f.root);
  std::vector<std::string> args =
      c.unquoted ? wordsOf(f.path(c.doorFolder)) : std::vector<std::string>{f.path(c.doorFolder)};
  if (!c.node.empty()) args.push_back(c.node);
  nearlyFullFolder() = c.nearlyFull.empty() ? "" : f.path(c.nearlyFull);
  CheckRun r = runCheck(args, path, c.asNobody, c.door.fromParent ? cwd : "", bin);
  EXPECT_EQ(r.status, c.status) << r.out;
  EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  if (*c.absent) {
    EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
  }
  // The fault is reported on a line of its own, of the kind the status says.
  bool onItsLine = false;
  for (const auto& l : linesOf(r.out, c.status == 1 ? "error: " : c.line[0] == ':' ? "volmar-check" : "warning: "))
    onItsLine = onItsLine || l.find(c.line) != std::string::npos;
  EXPECT_TRUE(onItsLine) << r.out;
  EXPECT_EQ(check::changedPaths(before, check::snapshot(f.root)), std::vector<std::string>{});

  if (c.door.prepare) c.door.prepare(f);
  DoorRun d = runTheDoor(f, c.doorFolder, c.door.node, c.door.steps, path, c.asNobody,
                         c.door.fromParent ? cwd : f.root, c.door.onTerminal, bin, c.unquoted);
  nearlyFullFolder().clear();
  const std::string harm = c.door.harm ? c.door.harm(f) : "";
  const bool wentThrough = sessionWentThrough(d, c.door.done) && harm.empty();
  if (!c.warnedFailure.empty())
    EXPECT_NE(d.log.find(c.warnedFailure), std::string::npos) << "the door did not fail as warned\n" << d.log << d.screen;
  else if (c.status == 1)
    EXPECT_FALSE(wentThrough) << "the check says error, but the door ran\n" << d.log << d.screen;
  else
    EXPECT_TRUE(wentThrough) << "the check says ready, but the door failed (" << d.status << ") " << harm << "\n"
                             << d.log << d.screen;
  for (int fd : heldFiles()) ::close(fd);
  heldFiles().clear();
  ::chmod(f.path("rbbs/users/PCTECHU.DEF").c_str(), 0644);
  ::chmod(f.path("rbbs/blt").c_str(), 0755);
  ::chmod(f.path("rbbs/blt/BULLET2").c_str(), 0644);
}

std::string caseName(const testing::TestParamInfo<size_t>& info) {
  std::string out;
  bool up = true;
  for (char ch : std::string(brokenInstallations()[info.param].name)) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
      up = false;
    } else {
      up = true;
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(InstallCheck, BrokenInstallation,
                         testing::Range(size_t{0}, brokenInstallations().size()), caseName);

// A reply import that ends while the check waits for it: the check reads
// the file once the lock is gone and finds it whole.
TEST(InstallCheck, AMessageFileIsCheckedOnceTheImportLetsGo) {
  Fixture f(sample(), false, false);
  const std::string msgs = f.path("rbbs/msgs/PCTECHM.DEF");
  const std::string whole = f.file("rbbs/msgs/PCTECHM.DEF");
  holdCheckpointLock(msgs);
  writeFile(msgs, whole + std::string(64, 'x'));
  std::thread importer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    writeFile(msgs, whole);
    for (int fd : heldFiles()) ::close(fd);
    heldFiles().clear();
  });
  CheckRun r = runCheck({f.path("door/"), "0"});
  importer.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(": 0 errors, 0 warnings"), std::string::npos) << r.out;
}

TEST(InstallCheck, TheNetworkMapFile) {
  Fixture f(sample(), false, false);
  // A map the node's program takes is no finding; each broken line is one.
  writeFile(f.path("door/VOLMARNET.CFG"), "HUB = HUBNET\n10 = MAIN\n11 = PCTECH\n");
  CheckRun good = runCheck({f.path("door/"), "0"});
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_NE(good.out.find(": 0 errors, 0 warnings"), std::string::npos) << good.out;

  writeFile(f.path("door/VOLMARNET.CFG"), "10 = MAIN\n11 = NOSUCH\n12 = MAIN\n10 = PCTECH\n");
  CheckRun bad = runCheck({f.path("door/"), "0"});
  EXPECT_EQ(bad.status, 1) << bad.out;
  const std::string map = f.path("door/VOLMARNET.CFG");
  for (const std::string& finding :
       {"error: " + map + " line 2: conference NOSUCH is not in VOLMAR.LST",
        "error: " + map + " line 3: conference MAIN is mapped twice (first on line 1)",
        "error: " + map + " line 4: hub conference 10 is mapped twice (first on line 1)",
        "warning: " + map + ": it names no hub"})
    EXPECT_NE(bad.out.find(finding), std::string::npos) << finding << "\n" << bad.out;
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
      // Words up to one that ends in a separator are one folder, as the door
      // joins its command line; words that none follows stay apart.
      {{"/srv/my", "bbs/door/", "1"}, {"/srv/my bbs/door/"}, "1", true},
      {{"/srv/my", "bbs/", "/srv/other/", "old", "door"}, {"/srv/my bbs/", "/srv/other/", "old", "door"}, "", true},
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
