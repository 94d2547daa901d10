// volmar-sample as the sysop runs it: its command line, a folder it cannot
// write, and an installation that works from any folder.
#include "tools/sample/sample.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace volmar {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs the built volmar-sample in `cwd`.
Ran runSample(const std::vector<std::string>& args, const std::string& cwd) {
  const std::string outPath = cwd + "/.out", errPath = cwd + "/.err";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0 || !freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
      _exit(125);
    std::vector<char*> argv{const_cast<char*>("volmar-sample")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VOLMAR_BUILD_DIR "/volmar-sample", argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Ran r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return r;
}

// The entries of a folder, the runner's own output files left out.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

class SampleProgram : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/volmar-sample-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(SampleProgram, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // the start of what it writes on each
  } cases[] = {
      {{"--help"}, 0, "usage: volmar-sample FOLDER\nWrites a complete sample installation", ""},
      {{"-h"}, 0, "usage: volmar-sample FOLDER\n", ""},
      {{"--version"}, 0, "volmar-sample " VOLMAR_RELEASE "\n", ""},
      {{}, 2, "", "volmar-sample: no folder given\nusage: volmar-sample FOLDER\n"},
      {{"--verbose", "site"}, 2, "", "volmar-sample: unknown option --verbose\nusage: volmar-sample FOLDER\n"},
      {{"--version", "site"}, 2, "", "volmar-sample: --version stands alone\n"},
      {{"site", "other"}, 2, "", "volmar-sample: give one folder, not 2\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Ran r = runSample(c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // A usage error writes nothing: no folder named after an option.
    if (c.status != 0) {
      EXPECT_EQ(entries(dir), std::vector<std::string>{});
    }
  }
  // A folder whose name starts with - is written after --.
  EXPECT_EQ(runSample({"--", "-site"}, dir).status, 0);
  EXPECT_TRUE(fileExists(dir + "/-site/door/VOLMAR.CFG"));
}

TEST_F(SampleProgram, AFolderItCannotWriteIsOneMessage) {
  writeFile(dir + "/file", "x");
  for (const std::string& target : {dir + "/file/site", std::string("/proc/volmar-sample")}) {
    Ran r = runSample({target}, dir);
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("volmar-sample: cannot create ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  }
}

TEST_F(SampleProgram, ARelativeFolderIsWrittenInFull) {
  ASSERT_EQ(runSample({"demo"}, dir).status, 0);
  const std::string ini = readFile(dir + "/demo/door/volmar.ini");
  EXPECT_NE(ini.find("\nDRIVE C = " + dir + "/demo\n"), std::string::npos) << ini;
  // The same from the library, with a trailing / and from another folder.
  writeSampleInstallation(dir + "/other/");
  EXPECT_NE(readFile(dir + "/other/door/volmar.ini").find("\nDRIVE C = " + dir + "/other\n"), std::string::npos);
}

// The manual page's FILES section names, folder by folder, what the writer
// puts there: no more and no less.
TEST_F(SampleProgram, TheManualPageNamesWhatItWrites) {
  ASSERT_EQ(runSample({"site"}, dir).status, 0);
  std::map<std::string, std::set<std::string>> onPage;  // folder -> names
  std::istringstream page(readFile(VOLMAR_SOURCE_DIR "/packaging/volmar-sample.1"));
  std::string line, folder;
  bool inFiles = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH", 0) == 0) inFiles = line == ".SH FILES";
    if (!inFiles) continue;
    std::istringstream words(line);
    std::string macro, name;
    words >> macro >> name;
    if (macro == ".IB" && name == "FOLDER") words >> folder;  // ".IB FOLDER /door/"
    else if ((macro == ".B" || macro == ".BR") && !folder.empty())
      onPage[folder].insert(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
  }
  ASSERT_FALSE(onPage.empty());
  for (const auto& [where, names] : onPage) {
    SCOPED_TRACE(where);
    const std::vector<std::string> written = entries(dir + "/site" + where);
    EXPECT_EQ(names, std::set<std::string>(written.begin(), written.end()));
  }
}

}  // namespace
}  // namespace volmar
