// The door's transfers over a real line: a pseudo-terminal, the door's side
// through its batch file and protocol driver, and the caller's terminal
// program (lrzsz) on the other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/transfer.h"
#include "testing/caller_line.h"

namespace volmar {
namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// lrzsz receives YMODEM-G only as a sender, so the caller's side of that
// test is this small receiver: it asks with "G", takes the header block and
// the streamed data blocks without acknowledging them, acknowledges the end
// and the empty header that closes the batch. Returns the file's bytes, or
// "" with `ok` false on any fault.
class YmodemGReceiver {
 public:
  explicit YmodemGReceiver(int fd) : fd_(fd) {}

  std::string receive(bool& ok) {
    ok = false;
    put('G');
    std::string header;
    if (!block(header)) return "";
    std::string name = header.substr(0, header.find('\0'));
    long size = std::atol(header.c_str() + name.size() + 1);
    put('G');
    std::string data;
    for (;;) {
      int c = get();
      if (c == 0x04) break;  // EOT
      std::string payload;
      if (!block(payload, c)) return "";
      data += payload;
    }
    put(0x06);
    put('G');
    std::string closing;
    if (!block(closing) || closing[0] != '\0') return "";
    put(0x06);
    ok = static_cast<long>(data.size()) >= size;
    data.resize(static_cast<size_t>(size));
    return data;
  }

 private:
  int get() {
    struct pollfd p {fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return -1;
    unsigned char c;
    return ::read(fd_, &c, 1) == 1 ? c : -1;
  }
  void put(unsigned char c) { (void)!::write(fd_, &c, 1); }
  bool block(std::string& payload, int first = -2) {
    int start = first == -2 ? get() : first;
    size_t length = start == 0x01 ? 128 : start == 0x02 ? 1024 : 0;
    if (!length) return false;
    int number = get(), complement = get();
    if (number < 0 || (number ^ complement) != 0xFF) return false;
    payload.clear();
    unsigned crc = 0;
    for (size_t i = 0; i < length; ++i) {
      int c = get();
      if (c < 0) return false;
      payload += static_cast<char>(c);
      crc ^= static_cast<unsigned>(c) << 8;
      for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    }
    int hi = get(), lo = get();
    return hi >= 0 && lo >= 0 && static_cast<unsigned>((hi << 8) | lo) == (crc & 0xFFFF);
  }
  int fd_;
};

struct LineSend : ::testing::Test {
  // `folder`: the installation's folder inside the fresh one; given, the
  // door folder stays the host path the fixture makes of it.
  explicit LineSend(const std::string& folder = "") : f(smallOptions(), true, true, folder) {}
  void SetUp() override {
    if (f.root.find(' ') == std::string::npos) onDriveC(f);
    f.s.settings.comDevices['1'] = line.doorDevice();
    f.s.settings.transferLimitSeconds = 60;
    drainedDriver(f);
    caller = f.path("caller");
    makeDirs(caller);
  }
  Fixture f;
  CallerLine line;
  std::string caller;
  static SampleOptions smallOptions() {
    SampleOptions o;
    o.messagesPerConference = 6;
    return o;
  }
};

TEST_F(LineSend, ThePacketArrivesWholeWithEachProtocol) {
  struct Case {
    std::string protocol;
    std::vector<std::string> callerProgram;  // empty: the YMODEM-G receiver above
    bool padded;                             // XMODEM fills the last block with 0x1A
  };
  const Case cases[] = {
      {"Xmodem", {"rx", "-b", "-c", "VOLTEST.QWK"}, true},
      {"Ymodem", {"rb", "-b", "-y"}, false},
      {"Ymodem-G", {}, false},
      {"Zmodem", {"rz", "-b", "-y"}, false},
  };
  std::string packet = randomBytes(150 * 1024 + 77, 11);
  std::string work = hostFolder(f.s, f.s.WORKDIR);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    writeFile(work + "/VOLTEST.QWK", packet);
    std::remove((caller + "/VOLTEST.QWK").c_str());
    f.s.PROTOCOL = c.protocol;
    f.s.DLOK = 0;
    std::string logBefore = f.log();

    std::string received;
    pid_t pid;
    if (c.callerProgram.empty()) {
      pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        bool ok = false;
        std::string got = YmodemGReceiver(line.callerFd()).receive(ok);
        writeFile(caller + "/VOLTEST.QWK", got);
        _exit(ok ? 0 : 1);
      }
    } else {
      pid = line.start(c.callerProgram, caller);
    }
    TRANSFERTHEOUTFILES(f.s);
    EXPECT_EQ(CallerLine::wait(pid, 60), 0);

    EXPECT_EQ(f.s.DLOK, 1);
    received = readFile(caller + "/VOLTEST.QWK");
    if (c.padded) {
      ASSERT_EQ(received.size(), (packet.size() + 127) / 128 * 128);
      EXPECT_EQ(received.substr(packet.size()), std::string(received.size() - packet.size(), '\x1A'));
      received.resize(packet.size());
    }
    EXPECT_TRUE(received == packet) << received.size() << " bytes arrived of " << packet.size();
    EXPECT_EQ(f.log().substr(logBefore.size()).find("---Error"), std::string::npos);
  }
}

std::string callerRecord(const std::string& userFile) {
  std::string bytes = readFile(userFile);
  for (size_t at = 0; at + 128 <= bytes.size(); at += 128)
    if (bytes.compare(at, 31, padRight("JOHN SMITH", 31)) == 0) return bytes.substr(at, 128);
  return "";
}

int16_t pointerOf(const std::string& record) { return getInt16(record, 50); }

// The whole download: pointers move only when the caller's terminal took the
// packet.
void downloadOverTheLine(LineSend& t) {
  Fixture& f = t.f;
  f.s.PROTOCOL = "Zmodem";
  f.s.CONFSEL[3] = "A";
  f.s.SELCOUNT = 1;
  std::string users = f.path("rbbs/users/PCTECHU.DEF");
  int16_t before = pointerOf(callerRecord(users));

  pid_t rz = t.line.start({"rz", "-b", "-y"}, t.caller);
  DOWNLOAD(f.s);
  EXPECT_EQ(CallerLine::wait(rz, 60), 0);

  EXPECT_EQ(f.s.DLOK, 1);
  int err = 0;
  zip_t* z = zip_open((t.caller + "/VOLTEST.QWK").c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  EXPECT_GE(zip_name_locate(z, "MESSAGES.DAT", ZIP_FL_NOCASE), 0);
  zip_close(z);
  int16_t after = pointerOf(callerRecord(users));
  EXPECT_NE(after, before);
  std::string msgs = readFile(f.path("rbbs/msgs/PCTECHM.DEF"));
  EXPECT_EQ(after, textInt(msgs.substr(0, 8)));
  EXPECT_EQ(f.serial->output.find("ERROR during download"), std::string::npos);
}

TEST_F(LineSend, ADownloadMovesThePointersOnlyWhenThePacketArrived) { downloadOverTheLine(*this); }

// The door folder as a host path with a blank ("/srv/my bbs/door/"): the
// batch file, its driver line and its result file all sit in it.
struct LineSendUnderBlanks : LineSend {
  LineSendUnderBlanks() : LineSend("my bbs") {}
};

TEST_F(LineSendUnderBlanks, ADownloadArrivesAndMovesThePointers) {
  ASSERT_NE(f.s.HOMEDIR.find("MY BBS"), std::string::npos);
  downloadOverTheLine(*this);
}

// The sender as the door runs it, through a script that writes its exit
// status into `statusFile` once it has ended by itself. The watchdog's
// signal goes to the script as well, which then writes nothing.
void senderNotingItsEnd(Fixture& f, const std::string& statusFile) {
  const std::string sz = drainedProgram(f.path("drained"), "sz");
  f.s.settings.programs["sz"] =
      scriptProgram(f, "sz", "'" + sz + "' \"$@\"\nstatus=$?\necho $status > '" + statusFile + "'\nexit $status\n");
}

TEST_F(LineSend, ACancelledOrAbandonedTransferLeavesThePointers) {
  struct Case {
    const char* name;
    bool cancel;  // else the caller's terminal never answers
    long limit;   // the transfer limit: a guard for the cancel, the end of the abandoned one
  };
  for (const Case& c : {Case{"cancelled", true, 120}, Case{"abandoned", false, 3}}) {
    SCOPED_TRACE(c.name);
    f.s.PROTOCOL = "Zmodem";
    f.s.CONFSEL[3] = "A";
    f.s.SELCOUNT = 1;
    f.s.settings.transferLimitSeconds = c.limit;
    const std::string ended = f.path("sender-ended");
    std::remove(ended.c_str());
    senderNotingItsEnd(f, ended);
    f.serial->output.clear();
    f.type("\r");  // for the pause after the error
    auto users = readFile(f.path("rbbs/users/PCTECHU.DEF"));
    std::string logBefore = f.log();
    plainScreen(f);
    // The caller's terminal program sends its abort (a run of CAN bytes)
    // once the transfer has begun.
    pid_t canceller = -1;
    if (c.cancel) {
      canceller = fork();
      ASSERT_GE(canceller, 0);
      if (canceller == 0) {
        struct pollfd p {line.callerFd(), POLLIN, 0};
        char buf[64];
        if (poll(&p, 1, 60000) <= 0 || ::read(line.callerFd(), buf, sizeof buf) <= 0) _exit(1);
        line.send(std::string(10, '\x18') + std::string(10, '\b'));
        _exit(0);
      }
    }

    DOWNLOAD(f.s);

    if (canceller > 0) {
      EXPECT_EQ(CallerLine::wait(canceller, 60), 0);
    }
    EXPECT_EQ(f.s.DLOK, 0);
    // The cancel ends the sender (which fails by itself); the abandoned
    // transfer is ended by the door's transfer limit.
    EXPECT_EQ(fileExists(ended), c.cancel);
    if (c.cancel && fileExists(ended)) {
      EXPECT_NE(textInt(readFile(ended)), 0);
    }
    EXPECT_NE(f.serial->output.find("ERROR during download!  (DSZ exit code = 1)\r\n"
                                    "<high message pointer(s) will not be updated>\r\n"),
              std::string::npos);
    EXPECT_NE(f.log().substr(logBefore.size()).find("---Error during download <message pointers not updated>\r\n"),
              std::string::npos);
    EXPECT_TRUE(readFile(f.path("rbbs/users/PCTECHU.DEF")) == users);
    // Whatever the aborted transfer left on the line is not the next test's.
    char drain[4096];
    struct pollfd p {line.callerFd(), POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && ::read(line.callerFd(), drain, sizeof drain) > 0) {
    }
  }
}

}  // namespace
}  // namespace volmar

namespace volmar {
namespace {

// The caller's own sender, as it runs in a terminal on a pseudo-terminal:
// when it exits it flushes its tty and often throws away its last "OO", for
// which the door's ZMODEM receiver would wait three times ten seconds.
TEST(LineReceive, TheDoorGoesOnPromptlyOnceTheReplyPacketIsIn) {
  Fixture f({}, true);
  onDriveC(f);
  CallerLine line;
  f.s.settings.comDevices['1'] = line.doorDevice();
  f.s.settings.transferLimitSeconds = 120;
  std::string caller = f.path("caller");
  makeDirs(caller);
  std::string reply = randomBytes(40 * 1024, 12);
  writeFile(caller + "/VOLTEST.REP", reply);
  std::string work = hostFolder(f.s, f.s.WORKDIR);
  struct Case {
    const char* name;
    std::vector<std::string> sender;
    // Seconds until the door goes on to the import: a ceiling well below the
    // thirty seconds the receiver waits by itself, so a busy machine or an
    // instrumented build stays under it (the door takes about three).
    double atMost;
  };
  // Three plain runs (the lost "OO" is a race), and a sender that starts
  // late: the receiver is not cut short before a file is in.
  const Case cases[] = {
      {"first", {"sz", "-b", "VOLTEST.REP"}, 20},
      {"second", {"sz", "-b", "VOLTEST.REP"}, 20},
      {"third", {"sz", "-b", "VOLTEST.REP"}, 20},
      {"late", {"sz", "-b", "--delay-startup", "5", "VOLTEST.REP"}, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.s.PROTOCOL = "Zmodem";
    std::remove((work + "/VOLTEST.REP").c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t sender = line.start(c.sender, caller, false);
    TRANSFERTHEINFILES(f.s);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(CallerLine::wait(sender, 30), 0);
    EXPECT_LT(took, c.atMost);
    EXPECT_TRUE(readFile(work + "/VOLTEST.REP") == reply);
  }
}

// What the caller's terminal program sends after a download (its receiver
// repeating the closing frame, or noise that does not stop) is not taken as
// the caller's next keys. The door's line is the real kit here.
TEST(LineAfterTransfer, WhatTheCallersProgramSendsIsNotTakenForKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    bool endless;   // else sent once; endless: a burst every 100 ms until the door has gone on
    bool keyAfter;  // the caller then types a command
  };
  const std::string frame = "**\x18" "B0800000000022d\r\x8a";
  const Case cases[] = {
      {"the closing frame again", frame, false, true},
      {"noise without end", "\x18\x18\x18\x08\x08", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({}, true);
    onDriveC(f);
    CallerLine line;
    f.s.settings.comDevices['1'] = line.doorDevice();
    f.s.settings.transferLimitSeconds = 60;
    drainedDriver(f);
    f.s.serial = std::make_unique<TermiosSerial>();
    f.serial = nullptr;
    OPENCOMPORT(f.s);
    f.s.PROTOCOL = "Zmodem";
    std::string caller = f.path("caller");
    makeDirs(caller);
    writeFile(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.QWK", randomBytes(30 * 1024, 13));
    const std::string stop = f.path("noise-stop");

    // The caller's receiver, and after it ends the bytes its terminal sends:
    // the endless noise stops once the door has gone on (a minute at most).
    pid_t terminal = fork();
    ASSERT_GE(terminal, 0);
    if (terminal == 0) {
      int status = CallerLine::wait(line.start({"rz", "-b", "-y"}, caller), 60);
      for (int i = 0; i < (c.endless ? 600 : 1) && !fileExists(stop); ++i) {
        usleep(100 * 1000);
        line.send(c.bytes);
      }
      _exit(status);
    }
    TRANSFERTHEOUTFILES(f.s);
    EXPECT_EQ(f.s.DLOK, 1);
    // The door has not waited for the noise to end: the terminal still sends it.
    if (c.endless) {
      EXPECT_EQ(waitpid(terminal, nullptr, WNOHANG), 0);
    }
    writeFile(stop, "");
    EXPECT_EQ(CallerLine::wait(terminal, 90), 0);
    if (!c.keyAfter) continue;

    // The caller types a command: it is the first thing the door reads.
    line.send("G");
    f.s.serial->waitForInput(2000);
    ASSERT_TRUE(f.s.serial->byteAvailable());
    EXPECT_EQ(f.s.serial->readByte(), 'G');
  }
}

}  // namespace
}  // namespace volmar

namespace volmar {
namespace {

// A session whose line is the real kit on `device`, ready to send the
// packet by ZMODEM with the real sender as the door runs it.
void sendingSession(Fixture& f, const std::string& device, size_t packetBytes, unsigned seed) {
  onDriveC(f);
  f.s.settings.comDevices['1'] = device;
  f.s.settings.transferLimitSeconds = 60;
  f.s.serial = std::make_unique<TermiosSerial>();
  f.serial = nullptr;
  OPENCOMPORT(f.s);
  f.s.PROTOCOL = "Zmodem";
  writeFile(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.QWK", randomBytes(packetBytes, seed));
}

// Busy processes on every core for as long as it lives: a loaded host.
struct BusyHost {
  std::vector<pid_t> workers;
  BusyHost() {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        close_range(3, ~0U, 0);  // holding none of the test's lines
        volatile unsigned long spins = 0;
        while (true) spins = spins + 1;
      }
      if (pid > 0) workers.push_back(pid);
    }
  }
  ~BusyHost() {
    for (pid_t pid : workers) kill(pid, SIGKILL);
    for (pid_t pid : workers) waitpid(pid, nullptr, 0);
  }
};

// The line stays held while the door hands it to the transfer program:
// whoever holds its far end (a bridge from a telnet or modem emulator to a
// pseudo-terminal) never sees it hung up. Watched from the far end, from
// the prompt to the sender's first header, download after download on a
// busy host; the door's end of the pair is held by the door alone.
TEST(LineHandover, TheFarEndNeverSeesTheLineHungUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  Fixture f({}, true);
  {
    // Held until the door has the line, so it never starts hung up.
    int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    sendingSession(f, device, 4096, 14);
    ::close(slave);
  }
  const std::string caller = f.path("caller");
  makeDirs(caller);
  const std::string shim = drainShimPath();

  BusyHost busy;
  int hangUps = 0;
  for (int download = 0; download < 30; ++download) {
    SCOPED_TRACE(download);
    int seen = 0;  // hang-ups this time
    int status = -1;
    std::thread far([&] {
      // Up to the sender's first header: a hang-up shows as POLLHUP or EIO.
      std::string got;
      for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
           got.find("**\x18" "B00") == std::string::npos && std::chrono::steady_clock::now() < end;) {
        struct pollfd p {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        if (p.revents & POLLHUP) ++seen;
        char buf[512];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EIO) ++seen;
        if (p.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Then the caller's receiver takes the packet.
      pid_t rz = fork();
      if (rz == 0) {
        dup2(master, 0);
        dup2(master, 1);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (chdir(caller.c_str()) != 0) _exit(126);
        if (!shim.empty()) setenv("LD_PRELOAD", shim.c_str(), 1);
        execlp("rz", "rz", "-b", "-y", static_cast<char*>(nullptr));
        _exit(127);
      }
      status = CallerLine::wait(rz, 60);
    });
    f.s.DLOK = 0;
    TRANSFERTHEOUTFILES(f.s);
    far.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f.s.DLOK, 1);
    EXPECT_EQ(seen, 0) << "the far end saw the line hung up";
    hangUps += seen;
    if (HasFailure()) break;
  }
  EXPECT_EQ(hangUps, 0);
  ::close(master);
}

// After a good download the door's next screen reaches the caller whole:
// the sender's closing "OO" got to the caller before it, so the caller's
// receiver ended at once, neither swallowing the screen as noise nor
// sending its closing frame again, which the door would take as keys.
TEST(LineAfterTransfer, TheScreenAfterAGoodDownloadReachesTheCaller) {
  Fixture f({}, true);
  CallerLine line;
  sendingSession(f, line.doorDevice(), 20 * 1024, 15);
  const std::string caller = f.path("caller");
  makeDirs(caller);
  const std::string screen = "Enter your selection: ";
  int status = -1;
  std::string after;
  std::thread far([&] {
    status = CallerLine::wait(line.start({"rz", "-b", "-y"}, caller), 90);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         after.find(screen) == std::string::npos && std::chrono::steady_clock::now() < end;) {
      struct pollfd p {line.callerFd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(line.callerFd(), buf, sizeof buf);
      if (n > 0) after.append(buf, static_cast<size_t>(n));
    }
  });
  TRANSFERTHEOUTFILES(f.s);
  EXPECT_EQ(f.s.DLOK, 1);
  f.s.serial->send(screen);
  far.join();
  EXPECT_EQ(status, 0);
  EXPECT_NE(after.find(screen), std::string::npos) << "the receiver swallowed the screen: " << after;
  f.s.serial->waitForInput(200);
  EXPECT_FALSE(f.s.serial->byteAvailable()) << "the receiver sent more after the transfer";
}

}  // namespace
}  // namespace volmar
