/*
 * Runs the door's exit code against a fixture whose serial port, console and clock the tests can
 * set and inspect, then compares the callers file, the door log and the bytes sent. Some tests
 * enter at an exit command and catch its end through runUntilExit, the record tests call
 * APPENDCALLERSFILE directly, and two start the door with runDoor to provoke an error. Expected
 * texts rely on the fixture's clock standing at 10:00:00 on 05-17-1993 unless a test sets it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "common/text.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

const std::string ESC = "\x1b[";

SampleOptions plain() {
  SampleOptions o;
  o.graphics = "0";
  return o;
}

// Keeps each command line instead of running it and answers errorlevel 0, so a test can check the
// exact text and nothing is deleted by it.
struct RecordingShell : Shell {
  std::vector<std::string> lines;
  int run(const ShellContext&, const std::string& commandLine) override {
    lines.push_back(commandLine);
    return 0;
  }
};

// Records are added only when the session is remote, the carrier is gone and the file is not
// NOLOG; each of the other rows breaks one of these conditions. The 192 bytes are three records of
// 64.
TEST(Exit, CallersFileGetsThreeRecordsOnlyWhenTheCallerIsGone) {
  struct Case {
    bool remote, carrier;
    const char* callersFile;
    size_t added;
  } cases[] = {
      {false, false, "C:\\RBBS\\CALLERS", 0},
      {true, true, "C:\\RBBS\\CALLERS", 0},
      {true, false, "C:\\RBBS\\CALLERS", 192},
      {true, false, "NOLOG", 0},
  };
  for (const auto& c : cases) {
    Fixture f(plain(), c.remote);
    auto shell = std::make_unique<RecordingShell>();
    // The session takes ownership of the shell on the next line, so this plain pointer is what
    // still reaches the recorded lines.
    RecordingShell* rec = shell.get();
    f.s.shell = std::move(shell);
    f.s.CALLERSFILE = c.callersFile;
    size_t before = f.file("rbbs/CALLERS").size();
    f.serial->carrier = c.carrier;
    EXPECT_TRUE(f.runUntilExit(EXITDOOR));
    EXPECT_EQ(f.file("rbbs/CALLERS").size(), before + c.added) << c.remote << c.carrier << c.callersFile;
    EXPECT_EQ(f.log(), "JOHN SMITH exited VOLMAR (tm) DOOR release 1.3 at 10:00:00 on 05-17-1993\r\n");
    EXPECT_EQ(rec->lines, std::vector<std::string>{"if exist " + f.s.WORKDIR + "*.rep del " + f.s.WORKDIR + "*.rep"});
    EXPECT_FALSE(f.serial->isOpen());
    EXPECT_TRUE(f.console->closed);
    // The exit's one-second wait is asked of the fixture's clock, in full because no part of it
    // was spent waiting for a hang-up.
    EXPECT_EQ(f.clock->sleptMs, 1000);
  }
}

// Covers where the records start and how the time reads: 12:30 is PM, and a quarter past midnight
// stays 00:15 with AM because the hour is not converted to 12-hour form.
TEST(Exit, CallersFileRecords) {
  struct Case {
    size_t existing;
    int hour, minute;
    const char* time;
  } cases[] = {
      {640, 12, 30, "12:30 PM "},
      {650, 12, 30, "12:30 PM "},  // 650 / 64 rounds to 10 records: the last 10 bytes are overwritten
      {0, 0, 15, "00:15 AM "},
  };
  for (const auto& c : cases) {
    Fixture f(plain(), true);
    writeFile(f.path("rbbs/CALLERS"), std::string(c.existing, 'x'));
    f.clock->t = {1993, 5, 17, c.hour, c.minute, 0};
    APPENDCALLERSFILE(f.s);
    std::string file = f.file("rbbs/CALLERS");
    // Rounds down to whole records: 650 gives 640, so the file ends at 640 + 192 = 832 bytes.
    size_t start = (c.existing / 64) * 64;
    ASSERT_EQ(file.size(), start + 192);
    EXPECT_EQ(file.substr(0, start), std::string(start, 'x'));
    // This text is 81 characters long before padding, so its last 17 fall in the second half,
    // which the file holds ahead of the first half.
    std::string login = padRight(std::string("JOHN SMITH on at 05-17-93, ") + c.time +
                                     "from BOSTON, MA 2400 BAUD,N,8,1 {JOHN SMITH/}",
                                 128);
    EXPECT_EQ(file.substr(start), padRight(std::string("     Logged off at ") + c.time, 64) + login.substr(64) +
                                      login.substr(0, 64));
  }
}

// Nodes leaving at the same moment share one callers file: each session's
// three records must land whole, together and in their order, and none may
// overwrite another's.
TEST(Exit, NodesLeavingAtOnceKeepEverySessionsRecordsTogether) {
  constexpr int kNodes = 8, kSessions = 40;
  Fixture f(plain(), true);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (int node = 1; node <= kNodes; ++node) {
    pid_t pid = fork();
    // Each child gets its own copy of the fixture's memory but works on the same callers file, as
    // separate nodes would.
    if (pid == 0) {
      // The read below ends only when every copy of the write end is closed, so a child that kept
      // its own would wait forever.
      close(go[1]);
      char c;
      // Nothing is ever written to the pipe: the read returns 0 once the parent closes its end,
      // which releases all children together. Only a failed read is negative.
      if (read(go[0], &c, 1) < 0) _exit(3);
      f.s.FIRSTNAME = "NODE" + std::to_string(node);
      try {
        for (int i = 1; i <= kSessions; ++i) {
          f.s.LASTNAME = "CALL" + std::to_string(i);
          APPENDCALLERSFILE(f.s);
        }
      } catch (...) {
        _exit(2);
      }
      // _exit skips destructors and exit handlers, so a child does not tear down the fixture that
      // the parent still needs.
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every node leaves now
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::string file = f.file("rbbs/CALLERS");
  // 8 nodes with 40 sessions of 192 bytes make 61440; an overwritten record would leave the file
  // shorter.
  ASSERT_EQ(file.size(), static_cast<size_t>(kNodes * kSessions * 192));
  std::map<std::string, int> sessions;
  for (size_t at = 0; at < file.size(); at += 192) {
    std::string logoff = file.substr(at, 64), second = file.substr(at + 64, 64), first = file.substr(at + 128, 64);
    EXPECT_EQ(logoff, padRight("     Logged off at 10:00 AM ", 64)) << "record " << at / 64 + 1;
    std::string name = first.substr(0, first.find(" on at "));
    // The name in braces lies wholly in the second half: for NODE1 CALL1 the brace opens at offset
    // 69, past the cut at 64. Finding the same name in both halves proves they belong to one
    // session.
    EXPECT_NE(second.find("{" + name + "/}"), std::string::npos) << "records " << at / 64 + 2 << "-" << at / 64 + 3;
    ++sessions[name];
  }
  EXPECT_EQ(sessions.size(), static_cast<size_t>(kNodes * kSessions));
  for (const auto& [name, times] : sessions) EXPECT_EQ(times, 1) << name;
}

// The text before the city takes 41 characters, so 87 of the 120 letters fit into the 128 and
// everything after them is dropped, the braces included.
TEST(Exit, LongLoginTextIsCutAt128) {
  Fixture f(plain(), true);
  f.s.CITY = std::string(120, 'C');
  APPENDCALLERSFILE(f.s);
  std::string file = f.file("rbbs/CALLERS");
  ASSERT_EQ(file.size(), 192u);
  std::string login = "JOHN SMITH on at 05-17-93, 10:00 AM from " + std::string(120, 'C');
  EXPECT_EQ(file.substr(128, 64), login.substr(0, 64));
  EXPECT_EQ(file.substr(64, 64), login.substr(64, 64));
}

TEST(Exit, ErrorReportOnTheScreenAndInTheLog) {
  Fixture f(plain());
  f.s.ROUTINE = "GETDORINFO";
  EXPECT_TRUE(f.runUntilExit([](Session& s) { ERRORHANDLER(s, 53); }));
  EXPECT_EQ(f.screen(), "Error: 53 in VOLMAR Subroutine: \"GETDORINFO\"\r\n");
  EXPECT_EQ(f.log(),
            "+++Error: 53 in VOLMAR Subroutine: \"GETDORINFO\"\r\n"
            "JOHN SMITH exited VOLMAR (tm) DOOR release 1.3 at 10:00:00 on 05-17-1993\r\n");
}

TEST(Exit, ListEndingAfterANumberIsReported) {
  Fixture f(plain(), false, false);
  // The second pair has a number but no name, so reading the name meets the end of the list and
  // raises error 62.
  writeFile(f.path("door/VOLMAR.LST"), "1,MAIN\r\n2\r\n");
  EXPECT_EQ(runDoor(f.s, "0 " + f.path("door/")), 0);
  EXPECT_NE(f.screen().find("Error: 62 in VOLMAR Subroutine: \"VOLMARLST\"\r\n"), std::string::npos) << f.screen();
  std::string log = f.log();
  const std::string reportLine = "+++Error: 62 in VOLMAR Subroutine: \"VOLMARLST\"\r\n";
  size_t report = log.find(reportLine);
  ASSERT_NE(report, std::string::npos) << log;
  // The exit line must follow the report directly, which shows that ERRORHANDLER went on into
  // EXITDOOR.
  EXPECT_EQ(log.find("JOHN SMITH exited"), report + reportLine.size());
}

TEST(Exit, FailureWhileLeavingEndsAtOnce) {
  Fixture f(plain(), false, false);
  std::remove(f.path("door/VOLMAR.CFG").c_str());
  // The handler cannot log: no door log is known without the configuration.
  EXPECT_EQ(runDoor(f.s, "0 " + f.path("door/")), 1);
  std::string screen = f.screen();
  // ERRORHANDLER sends its text before it tries the log, so the report still opens the screen
  // output.
  EXPECT_EQ(screen.find("Error: 53 in VOLMAR Subroutine: \"GETCONFIGDATA\"\r\n"), 0u) << screen;
  EXPECT_NE(screen.find("VOLMAR stopped:"), std::string::npos) << screen;
  EXPECT_TRUE(f.console->closed);
}

TEST(Exit, GoodbyeHangsUp) {
  Fixture f({}, true);
  size_t before = f.file("rbbs/CALLERS").size();
  EXPECT_TRUE(f.runUntilExit(GOODBYE));
  const std::string T = ESC + "0m" + ESC + "33m";
  const std::string slam = T + T + ESC + "5m" + ESC + "1m" + ESC + "37m" + "SLAM!" + ESC + "0m" + ESC + "37m" + "\r\n";
  EXPECT_EQ(f.serial->output.substr(0, slam.size()), slam);
  EXPECT_FALSE(f.serial->dtr);
  // The test leaves the carrier alone: the added records show that EXITDOOR found the caller gone
  // after GOODBYE dropped DTR.
  EXPECT_EQ(f.file("rbbs/CALLERS").size(), before + 192);
  EXPECT_NE(f.log().find("JOHN SMITH exited VOLMAR"), std::string::npos);
}

TEST(Exit, ReturnToTheBbs) {
  Fixture f({}, true);
  size_t before = f.file("rbbs/CALLERS").size();
  EXPECT_TRUE(f.runUntilExit(RETURN2BBS));
  const std::string T = ESC + "0m" + ESC + "33m";
  EXPECT_EQ(f.serial->output, T + ESC + "2J" + T + T + "Returning to VOLMAR TEST BBS...\r\n" + T + "\r\n" + T + T +
                                  "Please be patient...\r\n" + T + ESC + "0m" + ESC + "37m" + ESC + "40m" + "\r\n");
  EXPECT_EQ(f.screen(), f.serial->output);
  EXPECT_TRUE(f.serial->dtr);
  // DTR stays up and the caller is still connected, so no logoff is recorded here.
  EXPECT_EQ(f.file("rbbs/CALLERS").size(), before);
  EXPECT_NE(f.log().find("JOHN SMITH exited VOLMAR"), std::string::npos);
}

}  // namespace
}  // namespace volmar
