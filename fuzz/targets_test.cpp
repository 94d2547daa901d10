// The fuzz targets as the tests build them (without libFuzzer): each runs
// its own seeds with the door kept inside its installation, and inputs that
// name places outside the installation run without reaching them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "testing/hostcheck.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

const std::string kTargets = VOLMAR_BUILD_DIR "/fuzz-replay/";

struct Ran {
  int status = -1;   // -1: it did not exit (a finding aborts)
  std::string err;   // its standard error
};

// Runs the target `name` with `env` (NAME=value) added to its environment
// and `args`, its standard error into `errFile`.
Ran runTarget(const std::string& name, const std::vector<std::string>& env, const std::vector<std::string>& args,
              const std::string& errFile) {
  const std::string program = kTargets + name;
  pid_t pid = fork();
  if (pid == 0) {
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, check::slurp(errFile)};
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

class FuzzTargets : public testing::Test {
 protected:
  Fixture f;
  const std::string seeds = f.path("seeds"), scratch = f.path("scratch"), err = f.path("stderr");
  void SetUp() override {
    makeDirs(seeds);
    makeDirs(scratch);
  }
  // The target's seeds, written into a folder of their own.
  std::string seedsOf(const std::string& target) {
    const std::string folder = seeds + "/" + target;
    EXPECT_EQ(runTarget(target, {"VOLMAR_FUZZ_SEED=" + folder, "TMPDIR=" + scratch}, {}, err).status, 0);
    return folder;
  }
};

// The fence refuses no path of a seed (the seeds work on the sample's own
// places), but for the one seed written to name a place outside.
TEST_F(FuzzTargets, EveryTargetRunsItsSeedsInsideItsInstallation) {
  const std::vector<std::string> targets = filesIn(kTargets);
  ASSERT_FALSE(targets.empty());
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const std::string folder = seedsOf(target);
    for (const auto& seed : filesIn(folder)) {
      SCOPED_TRACE(seed);
      Ran r = runTarget(target, {"TMPDIR=" + scratch, "VOLMAR_FUZZ_SHOW_FENCE=1"}, {folder + "/" + seed}, err);
      EXPECT_EQ(r.status, 0) << r.err;
      if (target == "startup" && seed == "lone-cr")
        EXPECT_NE(r.err.find("VICTIM.TXT\n", r.err.find("fenced off: /")), std::string::npos) << r.err;
      else
        EXPECT_EQ(r.err.find("fenced off"), std::string::npos) << r.err;
    }
  }
}

std::vector<std::string> splitAt(const std::string& text, char sep) {
  std::vector<std::string> out{""};
  for (char c : text) c == sep ? out.push_back("") : out.back().push_back(c);
  return out;
}

std::string joined(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, sep) : "") + parts[i];
  return out;
}

// A host path in the form a DOS configuration gives it.
std::string dosForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return upperAscii(path);
}

// The start-up target's sample seed with its files changed so that the
// door's reading of them names a file in a folder beside the target's
// scratch folder as the door log: behind a lone CR that ends item 15, by
// climbing out of drive C, and on a drive of its own. The folder holds the
// file the door would find (names match without regard to case); afterwards
// it is as it was, and the target ended well.
TEST_F(FuzzTargets, AStartUpInputReachesNothingOutsideItsInstallation) {
  const std::string victims = f.path("victims");
  makeDirs(victims);
  const std::vector<std::string> sample = splitAt(check::slurp(seedsOf("startup") + "/sample"), '\x1e');
  ASSERT_EQ(sample.size(), 4u);
  // The target's installation lies in a folder of its own in the scratch
  // folder: two levels above drive C is the fixture's root.
  const std::string logItem = "\r\nC:\\DOOR\\VOLMAR.LOG\r\n";
  struct Case {
    const char* name;
    std::string log, settings;  // the new line 16 of VOLMAR.CFG, lines added to volmar.ini
  } cases[] = {
      {"a lone CR after item 15", "\r" + dosForm(victims + "/victim.txt") + logItem, ""},
      {"the log above drive C", "\r\nC:\\..\\..\\VICTIMS\\VICTIM.TXT\r\n", ""},
      {"the log on a drive of its own", "\r\nD:\\VICTIM.TXT\r\n", "DRIVE D = " + victims + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(victims + "/VICTIM.TXT", "the sysop's own file\r\n");
    const auto before = check::snapshot(victims);
    std::vector<std::string> input = sample;
    const size_t at = input[1].find(logItem);
    ASSERT_NE(at, std::string::npos);
    input[1].replace(at, logItem.size(), c.log);
    input[3] += c.settings;
    writeFile(f.path("input"), joined(input, '\x1e'));
    Ran r = runTarget("startup", {"TMPDIR=" + scratch}, {f.path("input")}, err);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check::changedPaths(before, check::snapshot(victims)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace volmar
