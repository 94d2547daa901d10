#include "door/platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace volmar {
namespace {

// Which signal the exit sequence is left to act on after a run of signals
// that no prompt has looked at yet, or how the program ended at once. Each
// run is a child process of its own, with the door's handlers installed.
TEST(Signals, WhatARunOfSignalsLeaves) {
  struct Case {
    const char* what;
    bool exitRunning;              // the exit sequence had begun
    std::vector<int> signals;
    int exitStatus;                // the pending signal, or 128 + the one that ended it
  } cases[] = {
      {"a hang-up behind a hang-up is absorbed", false, {SIGHUP, SIGHUP}, SIGHUP},
      {"a termination behind a hang-up is absorbed", false, {SIGHUP, SIGTERM}, SIGHUP},
      {"a hang-up behind a termination: the caller is gone", false, {SIGTERM, SIGHUP}, SIGHUP},
      {"a termination behind a termination", false, {SIGTERM, SIGTERM, SIGTERM}, SIGTERM},
      {"a hang-up once the exit sequence runs: the caller is gone", true, {SIGHUP}, SIGHUP},
      {"a termination once the exit sequence runs is ignored", true, {SIGTERM}, 0},
      {"the sysop's second interrupt still ends a stuck door", false, {SIGINT, SIGINT}, 128 + SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t pid = fork();
    if (pid == 0) {
      installSignalHandlers();
      if (c.exitRunning) noteExitRunning();
      for (int sig : c.signals) raise(sig);
      _exit(pendingSignal());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
  }
}

}  // namespace
}  // namespace volmar
