#include "door/platform/dsz.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/shellcontext.h"
#include "testing/caller_line.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

// Stands in for the lrzsz programs where the test only needs to see how the
// driver was started: it writes its name, arguments, folder, line and
// whether an old target was still there, then ends with the status asked.
struct RecordingPrograms {
  explicit RecordingPrograms(Fixture& f, const std::string& body = "") : record(f.path("record.txt")) {
    std::string dir = f.path("bin");
    makeDirs(dir);
    for (const char* name : {"sz", "sb", "sx", "rz", "rb", "rx"}) {
      std::string path = dir + "/" + name;
      writeFile(path, "#!/bin/sh\n" + (body.empty() ? std::string(
                          "old=no; [ -e VOLTEST.REP ] && old=yes\n"
                          "echo \"$(basename \"$0\") $*|$(pwd)|$(tty)|old=$old\" > '" + record + "'\n"
                          "exit $(cat '" + record + ".status' 2>/dev/null || echo 0)\n")
                                                  : body));
      chmod(path.c_str(), 0755);
      f.s.settings.programs[name] = path;
    }
  }
  std::string seen() const { return fileExists(record) ? readFile(record) : ""; }
  std::string record;
};

TEST(Dsz, EachOptionStartsItsProgramOnThePortsLine) {
  Fixture f;
  CallerLine com1, com2;
  f.s.settings.comDevices['1'] = com1.doorDevice();
  f.s.settings.comDevices['2'] = com2.doorDevice();
  RecordingPrograms programs(f);
  std::string work = hostPath(f.s, f.s.WORKDIR);
  if (work.back() == '/') work.pop_back();
  writeFile(work + "/VOLTEST.QWK", "packet");

  struct Case {
    std::string command, expected;
  };
  const std::string qwk = f.s.WORKDIR + "VOLTEST.QWK", rep = f.s.WORKDIR + "VOLTEST.REP";
  const std::string qwkHost = work + "/VOLTEST.QWK";
  const Case cases[] = {
      {"DSZ port 1 speed 2400 sz " + qwk, "sz -b " + qwkHost + "|" + work + "|" + com1.doorDevice()},
      {"DSZ port 2 speed 9600 sb -g " + qwk, "sb -b " + qwkHost + "|" + work + "|" + com2.doorDevice()},
      {"DSZ port 1 speed 2400 sb " + qwk, "sb -b " + qwkHost + "|" + work + "|" + com1.doorDevice()},
      {"DSZ port 1 speed 2400 sx " + qwk, "sx -b " + qwkHost + "|" + work + "|" + com1.doorDevice()},
      {"DSZ port 1 speed 2400 rz " + rep, "rz -b -y -R|" + work + "|" + com1.doorDevice()},
      {"DSZ port 2 speed 2400 rb " + rep, "rb -b -y -R|" + work + "|" + com2.doorDevice()},
      {"DSZ port 1 speed 2400 rx " + rep, "rx -b -c VOLTEST.REP|" + work + "|" + com1.doorDevice()},
  };
  for (const auto& c : cases) {
    std::remove(programs.record.c_str());
    EXPECT_EQ(runDsz(transferContext(f.s), c.command), 0) << c.command;
    EXPECT_EQ(programs.seen(), c.expected + "|old=no\n") << c.command;
  }
}

// The program runs on the line the door holds, handed over as descriptors:
// also when the device could no longer be opened by its name (the door's
// account may not open a terminal it was handed; here the name is gone).
TEST(Dsz, TheProgramGetsTheLineTheDoorHolds) {
  Fixture f;
  CallerLine line;
  const std::string name = f.path("line");
  ASSERT_EQ(symlink(line.doorDevice().c_str(), name.c_str()), 0);
  f.s.settings.comDevices['1'] = name;
  f.s.serial = std::make_unique<TermiosSerial>();
  f.serial = nullptr;
  f.s.serial->open(name, 0);
  f.s.serial->release();
  ASSERT_EQ(::unlink(name.c_str()), 0);
  RecordingPrograms programs(f);
  writeFile(hostPath(f.s, f.s.WORKDIR + "VOLTEST.QWK", true), "packet");
  EXPECT_EQ(runDsz(transferContext(f.s), "DSZ port 1 speed 2400 sz " + f.s.WORKDIR + "VOLTEST.QWK"), 0);
  EXPECT_NE(programs.seen().find("|" + line.doorDevice() + "|"), std::string::npos) << programs.seen();
}

TEST(Dsz, ExitStatusIsTheErrorlevelAndAnOldTargetIsGoneBeforeAReceive) {
  Fixture f;
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  RecordingPrograms programs(f);
  std::string rep = f.s.WORKDIR + "VOLTEST.REP";
  for (const char* option : {"rb", "rz", "rx"}) {
    writeFile(hostPath(f.s, rep, true), "yesterday's packet");
    writeFile(programs.record + ".status", "128");
    EXPECT_EQ(runDsz(transferContext(f.s), std::string("DSZ port 1 speed 2400 ") + option + " " + rep), 128);
    EXPECT_NE(programs.seen().find("old=no"), std::string::npos) << option;
  }
}

TEST(Dsz, NothingRunsWithoutALineOrTime) {
  Fixture f;
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  f.s.settings.comDevices['3'] = "";
  RecordingPrograms programs(f);
  const std::string qwk = f.s.WORKDIR + "VOLTEST.QWK";
  struct Case {
    std::string command;
    int minutesLeft;
  };
  const Case cases[] = {
      {"DSZ port 0 speed 0 sz " + qwk, 60},        // a local session
      {"DSZ port 3 speed 2400 sz " + qwk, 60},     // a port without a device
      {"DSZ port 1 speed 2400 sq " + qwk, 60},     // no such option
      {"DSZ port 1 speed 2400 sz", 60},            // no file
      {"DSZ port 1 speed 2400 sz " + qwk, 0},      // the caller's time is used up
  };
  for (const auto& c : cases) {
    f.s.MINLEFT = c.minutesLeft;
    EXPECT_EQ(runDsz(transferContext(f.s), c.command), 1) << c.command;
    EXPECT_EQ(programs.seen(), "") << c.command;
  }
}

TEST(Dsz, AFinishedTransferCountsWhateverTimeTheDropFileGives) {
  Fixture f;
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  RecordingPrograms programs(f);
  writeFile(hostPath(f.s, f.s.WORKDIR + "VOLTEST.QWK", true), "packet");
  for (const char* minutes : {"2147483647", "300000000"}) {
    writeFile(f.path("rbbs/DORINFO0.DEF"), "BBS\r\nJANE\r\nSYSOP\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\n"
                                           "SMITH\r\nBOSTON\r\n1\r\n50\r\n" + std::string(minutes) + "\r\n");
    f.s.DORINFOPATH = f.path("rbbs/");
    f.s.NODE = "0";
    GETDORINFO(f.s);
    std::remove(programs.record.c_str());
    EXPECT_EQ(runDsz(transferContext(f.s), "DSZ port 1 speed 2400 sz " + f.s.WORKDIR + "VOLTEST.QWK"), 0) << minutes;
    EXPECT_NE(programs.seen(), "") << minutes;
  }
}

TEST(Dsz, TheWatchdogEndsATransferThatOverrunsEvenWhenItIgnoresTheRequest) {
  Fixture f;
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  f.s.settings.transferLimitSeconds = 1;
  struct Case {
    const char* body;
    double atLeast, atMost;  // seconds
  };
  const Case cases[] = {
      {"#!/bin/sh\nexec sleep 60\n", 0.9, 4.0},
      {"#!/bin/sh\ntrap '' TERM\nexec sleep 60\n", 5.9, 9.0},  // stuck: SIGKILL after the grace
  };
  for (const auto& c : cases) {
    RecordingPrograms programs(f, c.body);
    auto start = std::chrono::steady_clock::now();
    int level = runDsz(transferContext(f.s), "DSZ port 1 speed 2400 sz " + f.s.WORKDIR + "VOLTEST.QWK");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(level, 1);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
  }
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// The real programs on both ends of a pseudo-terminal, in both directions.
TEST(Dsz, ZmodemBothWaysOverARealLine) {
  Fixture f;
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  f.s.settings.transferLimitSeconds = 60;
  for (const char* p : {"sz", "rz"}) f.s.settings.programs[p] = drainedProgram(f.path("drained"), p);
  std::string work = hostPath(f.s, f.s.WORKDIR);
  if (work.back() == '/') work.pop_back();
  std::string caller = f.path("caller");
  makeDirs(caller);

  std::string packet = randomBytes(300 * 1024, 7);
  writeFile(work + "/VOLTEST.QWK", packet);
  pid_t rz = line.start({"rz", "-b", "-y"}, caller);
  EXPECT_EQ(runDsz(transferContext(f.s), "DSZ port 1 speed 38400 sz " + f.s.WORKDIR + "VOLTEST.QWK"), 0);
  EXPECT_EQ(CallerLine::wait(rz), 0);
  EXPECT_TRUE(readFile(caller + "/VOLTEST.QWK") == packet);

  std::string reply = randomBytes(50 * 1024, 8);
  writeFile(caller + "/VOLTEST.REP", reply);
  pid_t sz = line.start({"sz", "-b", "VOLTEST.REP"}, caller);
  EXPECT_EQ(runDsz(transferContext(f.s), "DSZ port 1 speed 38400 rz " + f.s.WORKDIR + "VOLTEST.REP"), 0);
  EXPECT_EQ(CallerLine::wait(sz), 0);
  EXPECT_TRUE(readFile(work + "/VOLTEST.REP") == reply);
}

}  // namespace
}  // namespace volmar

namespace volmar {
namespace {

bool processAlive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

pid_t pidIn(const std::string& file) {
  return fileExists(file) ? static_cast<pid_t>(std::atol(readFile(file).c_str())) : -1;
}

// A sysop's wrapper script in place of the sender: it starts the real sz as
// a child (not by exec) and waits for it. The limit must end both, so that
// nothing goes on sending on the line the door takes back.
TEST(Dsz, TheLimitEndsWhatAWrapperStartedToo) {
  Fixture f;
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  f.s.settings.transferLimitSeconds = 1;
  std::string bin = f.path("bin");
  makeDirs(bin);
  std::string wrapperPid = f.path("wrapper.pid"), senderPid = f.path("sender.pid");
  std::string wrapper = bin + "/send-wrapper";
  writeFile(wrapper, "#!/bin/sh\necho $$ > '" + wrapperPid + "'\n"
                     "sh -c 'echo $$ > \"" + senderPid + "\"; exec sz \"$@\"' sz \"$@\"\n"
                     "echo wrapper went on > '" + f.path("after.txt") + "'\n");
  chmod(wrapper.c_str(), 0755);
  f.s.settings.programs["sz"] = wrapper;
  std::string work = hostPath(f.s, f.s.WORKDIR);
  if (work.back() == '/') work.pop_back();
  writeFile(work + "/VOLTEST.QWK", randomBytes(20 * 1024, 9));

  EXPECT_GE(runDsz(transferContext(f.s), "DSZ port 1 speed 38400 sz " + f.s.WORKDIR + "VOLTEST.QWK"), 1);
  pid_t group = pidIn(wrapperPid), sender = pidIn(senderPid);
  ASSERT_GT(group, 0);
  ASSERT_GT(sender, 0);
  EXPECT_FALSE(processAlive(sender));
  EXPECT_NE(kill(-group, 0), 0) << "a process of the transfer's group is left";

  // A receiver started now on the caller's end gets nothing: no sender
  // answers it.
  char drain[4096];
  struct pollfd p {line.callerFd(), POLLIN, 0};
  while (poll(&p, 1, 100) > 0 && ::read(line.callerFd(), drain, sizeof drain) > 0) {
  }
  std::string caller = f.path("caller");
  makeDirs(caller);
  EXPECT_NE(CallerLine::wait(line.start({"rz", "-b", "-y"}, caller), 4), 0);
  EXPECT_FALSE(fileExists(caller + "/VOLTEST.QWK"));
  if (processAlive(sender)) kill(sender, SIGKILL);
}

}  // namespace
}  // namespace volmar

namespace volmar {
namespace {

// Copies the caller's line to the caller's program and back, and once the
// program has sent `stallAfter` bytes holds everything for `stallSeconds`:
// a slow line, or a terminal program busy on its side, in the middle of a
// transfer.
class StallingRelay {
 public:
  StallingRelay(int lineFd, int programFd, size_t stallAfter, int stallSeconds)
      : worker_([=, this] { run(lineFd, programFd, stallAfter, stallSeconds); }) {}
  ~StallingRelay() {
    stop_ = true;
    worker_.join();
  }
  StallingRelay(const StallingRelay&) = delete;
  StallingRelay& operator=(const StallingRelay&) = delete;

 private:
  void run(int lineFd, int programFd, size_t stallAfter, int stallSeconds) {
    for (int fd : {lineFd, programFd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    bool stalled = false;
    char buf[4096];
    while (!stop_) {
      struct pollfd p[2] = {{programFd, POLLIN, 0}, {lineFd, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      if (p[0].revents & POLLIN) {
        // Past the mark, only the bytes up to it go on before the pause.
        size_t most = !stalled && sent < stallAfter ? std::min(sizeof buf, stallAfter - sent) : sizeof buf;
        ssize_t n = ::read(programFd, buf, most);
        if (n > 0) {
          writeAll(lineFd, buf, static_cast<size_t>(n));
          sent += static_cast<size_t>(n);
        }
        if (!stalled && sent >= stallAfter) {
          stalled = true;
          for (int i = 0; i < stallSeconds * 20 && !stop_; ++i) usleep(50 * 1000);
        }
      } else if (p[0].revents & (POLLHUP | POLLERR)) {
        usleep(20 * 1000);
      }
      if (p[1].revents & POLLIN) {
        ssize_t n = ::read(lineFd, buf, sizeof buf);
        if (n > 0) writeAll(programFd, buf, static_cast<size_t>(n));
      }
    }
  }
  // Gives up once the relay is stopped: a sender left without its receiver
  // fills a line that nobody reads any more.
  void writeAll(int fd, const char* data, size_t n) {
    while (n > 0 && !stop_) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
        struct pollfd p {fd, POLLOUT, 0};
        poll(&p, 1, 50);
        continue;
      }
      if (w <= 0) return;
      data += w;
      n -= static_cast<size_t>(w);
    }
  }
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

// The caller sends a batch: some other file first, the reply packet second,
// and the line stalls for longer than the receiver's closing grace while the
// packet is half in. The receiver is at work on the packet, not in its
// closing exchange: it must not be ended, or the packet stays short and the
// rest of the caller's sending lands at the menu.
TEST(Dsz, AReceiverAtWorkOnTheNextFileOfABatchIsNotEnded) {
  Fixture f;
  CallerLine line, program;  // the door's line; the caller program's own
  f.s.settings.comDevices['1'] = line.doorDevice();
  f.s.settings.transferLimitSeconds = 60;
  std::string work = hostPath(f.s, f.s.WORKDIR);
  if (work.back() == '/') work.pop_back();
  std::string caller = f.path("caller");
  makeDirs(caller);
  writeFile(caller + "/NOTE.TXT", randomBytes(1024, 20));
  std::string reply = randomBytes(40 * 1024, 21);
  writeFile(caller + "/VOLTEST.REP", reply);

  int programEnd = ::open(program.doorDevice().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(programEnd, 0);
  pid_t sz = -1;
  {
    // The stall comes some 12 KB into the packet: the receiver buffers
    // 32 KB before it writes, so the file does not grow meanwhile.
    StallingRelay relay(line.callerFd(), programEnd, 13 * 1024, 5);
    sz = program.start({"sz", "-b", "NOTE.TXT", "VOLTEST.REP"}, caller);
    EXPECT_EQ(runDsz(transferContext(f.s), "DSZ port 1 speed 2400 rz " + f.s.WORKDIR + "VOLTEST.REP"), 0);
    EXPECT_EQ(CallerLine::wait(sz, 30), 0);
  }
  ::close(programEnd);
  EXPECT_TRUE(readFile(work + "/NOTE.TXT") == readFile(caller + "/NOTE.TXT"));
  ASSERT_TRUE(fileExists(work + "/VOLTEST.REP"));
  EXPECT_EQ(readFile(work + "/VOLTEST.REP").size(), reply.size());
  EXPECT_TRUE(readFile(work + "/VOLTEST.REP") == reply);
}

}  // namespace
}  // namespace volmar
