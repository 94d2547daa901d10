// The real door program on pseudo-terminals (one for the caller's line, one
// for the local console): SIGHUP, SIGTERM or the caller vanishing, at a
// prompt, during a listing and during a transfer, and a second SIGHUP while
// the first is being acted on, end the session through
// the exit sequence: the exit line is logged, the local terminal is restored,
// the call goes to the callers file exactly when the caller is gone, and the
// host files are consistent with the pointers where they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "door/core/ops.h"
#include "testing/hostcheck.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

using namespace std::chrono_literals;

// One end of a pseudo-terminal pair, read by a thread into `seen`.
struct Pty {
  int master = -1, slaveHold = -1;
  std::string slave;
  std::thread reader;
  std::mutex m;
  std::string seen;
  std::atomic<bool> stop{false};

  Pty() {
    // Close-on-exec: the door must not hold the caller's end itself.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    // The slave stays open here as well, as a serial port stays there when
    // the door lets go of it around a transfer.
    slaveHold = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    reader = std::thread([this] {
      char buf[4096];
      while (!stop) {
        struct pollfd p {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
          std::this_thread::sleep_for(20ms);
          continue;
        }
        std::lock_guard<std::mutex> l(m);
        seen.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Pty() {
    stop = true;
    if (reader.joinable()) reader.join();
    if (master >= 0) ::close(master);
    if (slaveHold >= 0) ::close(slaveHold);
  }
  bool waitFor(const std::string& text, std::chrono::seconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> l(m);
        if (seen.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void type(const std::string& keys) const {
    if (::write(master, keys.data(), keys.size()) < 0) {
    }
  }
  void hangUp() {
    stop = true;
    reader.join();
    ::close(master);
    master = -1;
  }
  std::string text() {
    std::lock_guard<std::mutex> l(m);
    return seen;
  }
};

enum class Place { Prompt, Listing, Transfer };
// TwoHangups: a second SIGHUP behind the first, as when the door's own
// terminal closes: the shell forwards one and the kernel sends another. The
// second comes while the door is still stopping its transfer program.
enum class Event { Hangup, Terminate, Vanish, TwoHangups };

struct Case {
  Place place;
  Event event;
};

std::string nameOf(const testing::TestParamInfo<Case>& info) {
  const char* place[] = {"AtAPrompt", "DuringAListing", "DuringATransfer"};
  const char* event[] = {"Sighup", "Sigterm", "CallerVanishes", "TwoSighups"};
  return std::string(event[static_cast<int>(info.param.event)]) + place[static_cast<int>(info.param.place)];
}

class SignalsAndTheLine : public testing::TestWithParam<Case> {};

TEST_P(SignalsAndTheLine, EndThroughTheExitSequence) {
  const Case c = GetParam();
  Pty line, console;
  // The caller has a stored profile: the main conference selected and
  // ZMODEM as the protocol, so D goes straight to the transfer.
  Fixture f({}, true);
  f.s.CONFSEL[1] = "A";
  f.s.SELCOUNT = 1;
  f.s.PROTOCOL = "Zmodem";
  SAVEPROFILE(f.s);
  f.s.profileFile.close();
  std::string ini = f.file("door/volmar.ini") + "COM1 = " + line.slave + "\n";
  if (c.event == Event::TwoHangups) {
    // A sender that announces itself and, when told to stop, notes it in
    // the work folder and takes a second to end.
    writeFile(f.path("slow-sz"),
              "#!/bin/sh\n"
              "trap 'touch STOPPING; sleep 1; kill $!; exit 143' TERM\n"
              "printf '**\\030B00000000000000\\r\\n'\n"
              "sleep 30 & wait\n");
    chmod(f.path("slow-sz").c_str(), 0755);
    ini += "SZ = " + f.path("slow-sz") + "\n";
  }
  writeFile(f.path("door/volmar.ini"), ini);
  auto before = check::snapshot(f.path("rbbs"));

  // The local terminal as the sysop's shell leaves it.
  int consoleHold = ::open(console.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(consoleHold, 0);
  termios original{};
  ASSERT_EQ(tcgetattr(consoleHold, &original), 0);

  pid_t door = fork();
  if (door == 0) {
    setsid();
    int tty = ::open(console.slave.c_str(), O_RDWR);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (chdir(f.root.c_str()) != 0) _exit(126);
    execl(VOLMAR_BUILD_DIR "/volmar", "volmar", "1", "door\\", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(door, 0);

  bool ready = line.waitFor("<press return to continue>");
  if (ready) line.type("\r");
  ready = ready && line.waitFor("Enter your selection: ");
  EXPECT_TRUE(ready) << line.text();
  if (ready) {
    if (c.place == Place::Listing) {
      // The caller holds the output (XOFF) and asks for the help text: the
      // door stands in the middle of sending it.
      line.type("\x13");
      std::this_thread::sleep_for(200ms);
      line.type("H\r");
      std::this_thread::sleep_for(500ms);
    } else if (c.place == Place::Transfer) {
      line.type("D\r");
      // The protocol driver announces itself; the caller's program never answers.
      EXPECT_TRUE(line.waitFor("B00000000000000", 30s)) << line.text() << "\nCONSOLE\n" << console.text();
    }
  }

  if (c.event == Event::Hangup) kill(door, SIGHUP);
  else if (c.event == Event::TwoHangups) {
    kill(door, SIGHUP);
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !fileExists(f.path("door/TMP/STOPPING")) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fileExists(f.path("door/TMP/STOPPING")));
    kill(door, SIGHUP);
  }
  else if (c.event == Event::Terminate) kill(door, SIGTERM);
  else line.hangUp();

  int status = 0;
  bool ended = false;
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    if (waitpid(door, &status, WNOHANG) == door) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (!ended) {
    kill(door, SIGKILL);
    waitpid(door, &status, 0);
  }
  ASSERT_TRUE(ended) << "the door did not end\n" << line.text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const std::string log = f.log();
  const std::string exitLine = "JOHN SMITH exited VOLMAR (tm) DOOR release 1.3";
  EXPECT_NE(log.find(exitLine), std::string::npos) << log;
  EXPECT_EQ(log.find(exitLine), log.rfind(exitLine)) << log;  // one exit sequence
  EXPECT_EQ(log.find("+++Error"), std::string::npos) << log;  // a hang-up or a signal is no failure

  termios now{};
  ASSERT_EQ(tcgetattr(consoleHold, &now), 0);
  EXPECT_EQ(now.c_lflag, original.c_lflag);
  EXPECT_EQ(now.c_iflag, original.c_iflag);
  EXPECT_EQ(now.c_oflag, original.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], original.c_cc[VMIN]);
  ::close(consoleHold);

  auto after = check::snapshot(f.path("rbbs"));
  const bool gone = c.event != Event::Terminate;
  EXPECT_EQ(after["CALLERS"].size(), before["CALLERS"].size() + (gone ? 192u : 0u));
  for (const auto& path : check::changedPaths(before, after)) {
    if (path == "CALLERS") continue;
    // Only read stamps of the scanned messages may have changed; the
    // transfer failed, so no pointer moved.
    EXPECT_TRUE(check::startsWith(path, "msgs/")) << "changed " << path;
    EXPECT_EQ(check::messageFileProblem(after[path]), "") << path;
    const std::string& old = before[path];
    ASSERT_EQ(after[path].size(), old.size()) << path;
    for (size_t i = 0; i < old.size(); ++i)
      if (i % 128 < 122 && after[path][i] != old[i]) {
        ADD_FAILURE() << path << " byte " << i << " changed";
        break;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(, SignalsAndTheLine,
                         testing::Values(Case{Place::Prompt, Event::Hangup}, Case{Place::Prompt, Event::Terminate},
                                         Case{Place::Prompt, Event::Vanish}, Case{Place::Listing, Event::Hangup},
                                         Case{Place::Listing, Event::Terminate}, Case{Place::Listing, Event::Vanish},
                                         Case{Place::Transfer, Event::Hangup},
                                         Case{Place::Transfer, Event::Terminate},
                                         Case{Place::Transfer, Event::Vanish},
                                         Case{Place::Transfer, Event::TwoHangups}),
                         nameOf);

}  // namespace
}  // namespace volmar
