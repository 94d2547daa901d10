#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "door/platform/serial.h"

namespace volmar {
namespace {

using namespace std::chrono;

// The caller's end of a pseudo-terminal; the kit opens the other end by its
// path, as it opens a serial port.
struct FarEnd {
  FarEnd() {
    int slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    device = ttyname(slave);
    holdSlave = slave;
  }
  ~FarEnd() {
    if (master >= 0) ::close(master);
    letGo();
  }
  // Once the kit has its own descriptor, ours goes, so the kit's end is the
  // only one left (as with a caller on a real line).
  void letGo() {
    if (holdSlave >= 0) ::close(holdSlave);
    holdSlave = -1;
  }
  void write(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // What arrives within `ms` (stops early once `want` bytes are in).
  std::string read(int ms, size_t want = SIZE_MAX) const {
    std::string got;
    auto end = steady_clock::now() + milliseconds(ms);
    while (got.size() < want) {
      int left = static_cast<int>(duration_cast<milliseconds>(end - steady_clock::now()).count());
      if (left <= 0) break;
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      char buf[4096];
      ssize_t n = ::read(master, buf, std::min(sizeof buf, want - got.size()));
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void hangUp() {
    ::close(master);
    master = -1;
  }
  int master = -1;
  int holdSlave = -1;
  std::string device;
};

std::string receive(TermiosSerial& line, size_t count, int ms = 2000) {
  std::string got;
  auto end = steady_clock::now() + milliseconds(ms);
  while (got.size() < count && steady_clock::now() < end) {
    line.waitForInput(50);
    while (line.byteAvailable() && got.size() < count) got += static_cast<char>(line.readByte());
  }
  return got;
}

TEST(TermiosSerial, BytesPassBothWaysUnchanged) {
  FarEnd far;
  TermiosSerial line;
  line.open(far.device, 2400);
  far.letGo();
  EXPECT_TRUE(line.isOpen());
  EXPECT_EQ(line.device(), far.device);
  EXPECT_FALSE(line.carrierLost());

  const std::string out = "Hello\r\n\n\x1b[2J\xb0\xdb\xff";  // no line-end or character translation
  line.send(out);
  EXPECT_EQ(far.read(2000, out.size()), out);

  const std::string in = "ab\x03\x7f\r\xe3";  // ^C is a key, not a signal
  far.write(in);
  EXPECT_EQ(receive(line, in.size()), in);
  EXPECT_FALSE(line.byteAvailable());
  EXPECT_EQ(line.readByte(), 0);
}

// Telnet clients end a line with CR LF or CR NUL, some terminals with LF
// alone: the door sees one carriage return for each.
TEST(TermiosSerial, EveryLineEndArrivesAsOneCarriageReturn) {
  struct Case {
    std::vector<std::string> writes;  // what the caller sends, piece by piece
    std::string seen;
  } cases[] = {
      {{"ab\r\ncd\r\n"}, "ab\rcd\r"},
      {{std::string("ab\r\0cd\r\0", 8)}, "ab\rcd\r"},
      {{"ab\ncd\n\n"}, "ab\rcd\r\r"},
      {{"ab\r\rcd\r"}, "ab\r\rcd\r"},
      {{"ab\r", "\ncd\r", std::string("\0", 1) + "e"}, "ab\rcd\re"},  // the pair split between reads
      {{std::string("\0x\r\n\n", 5)}, std::string("\0x\r\r", 4)},  // a NUL on its own is a key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen);
    FarEnd far;
    TermiosSerial line;
    line.open(far.device, 0);
    far.letGo();
    std::string got;
    for (const auto& w : c.writes) {
      far.write(w);
      got += receive(line, SIZE_MAX, 300);
    }
    EXPECT_EQ(got, c.seen);
  }
}

TEST(TermiosSerial, CallersXoffHoldsSendingUntilXon) {
  FarEnd far;
  TermiosSerial line;
  line.open(far.device, 9600);
  far.letGo();
  far.write(std::string(1, TermiosSerial::XOFF) + "k");
  EXPECT_EQ(receive(line, 1), "k");  // the XOFF itself is not stored

  std::thread sender([&] { line.send("held text"); });
  EXPECT_EQ(far.read(300), "");
  far.write(std::string(1, TermiosSerial::XON));
  EXPECT_EQ(far.read(2000, 9), "held text");
  sender.join();
  EXPECT_FALSE(line.byteAvailable());
}

// The kit asks the caller to hold when more than 768 bytes wait, and to go
// on once reading has brought them under 256.
TEST(TermiosSerial, FullBufferSendsXoffAndDrainingSendsXon) {
  FarEnd far;
  TermiosSerial line;
  line.open(far.device, 0);
  far.letGo();
  far.write(std::string(768, 'x'));
  for (auto end = steady_clock::now() + milliseconds(300); steady_clock::now() < end;) line.waitForInput(20);
  EXPECT_EQ(far.read(100), "") << "768 waiting is not more than 768";
  far.write("y");
  std::string flow;
  for (auto end = steady_clock::now() + seconds(3); flow.empty() && steady_clock::now() < end;) {
    line.byteAvailable();  // the kit takes in what has arrived
    flow = far.read(10, 1);
  }
  EXPECT_EQ(flow, std::string(1, TermiosSerial::XOFF));

  std::string got;
  for (int i = 0; i < 769 - 256; ++i) got += static_cast<char>(line.readByte());  // 256 left
  EXPECT_EQ(far.read(100), "");
  got += static_cast<char>(line.readByte());  // 255 left
  EXPECT_EQ(far.read(500, 1), std::string(1, TermiosSerial::XON));
  got += receive(line, 255);
  EXPECT_EQ(got, std::string(768, 'x') + "y");
}

// Opens the kit on the far end's device; for a caller who holds output with
// XOFF, the kit has taken that XOFF in.
void openLine(TermiosSerial& line, FarEnd& far, bool xoff) {
  line.open(far.device, 0);
  far.letGo();
  if (xoff) {
    far.write(std::string(1, TermiosSerial::XOFF));
    receive(line, 1, 200);
  }
}

// The keys of a terminal of today: its Backspace sends DEL, its cursor and
// function keys escape sequences. As sent, every byte is a key.
TEST(TermiosSerial, KeysOfATerminalOfToday) {
  using Keys = SerialKit::Keys;
  struct Case {
    const char* what;
    Keys keys;
    std::string sent, seen;
  } cases[] = {
      {"DEL rubs out", Keys::Terminal, "PCTECX\x7fH\r", "PCTECX\bH\r"},
      {"cursor keys", Keys::Terminal, "PC\x1b[A\x1b[1;5DTECH\r", "PCTECH\r"},
      {"application cursor and function keys", Keys::Terminal, "\x1bOA\x1bOP\x1b[15~\x1b[[B\x1bO2Qab\r", "ab\r"},
      {"an ESC alone or before an Alt key", Keys::Terminal, "\x1b\x1bxy\x1b\r", "xy\r"},
      {"a control byte cuts a sequence short", Keys::Terminal, "\x1b[1\r", "\r"},
      {"UTF-8 is not a sequence", Keys::Terminal, "\x1b[\xc3\xa9", "\xc3\xa9"},
      {"as sent", Keys::AsSent, "PC\x7f\x1b[A\r", "PC\x7f\x1b[A\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FarEnd far;
    TermiosSerial line;
    line.setKeys(c.keys);
    openLine(line, far, false);
    far.write(c.sent);
    EXPECT_EQ(receive(line, SIZE_MAX, 300), c.seen);
  }
  // Bytes that follow an ESC only after a pause were typed, not sent by a
  // key: they count.
  FarEnd far;
  TermiosSerial line;
  line.setKeys(Keys::Terminal);
  openLine(line, far, false);
  far.write("\x1b");
  EXPECT_EQ(receive(line, SIZE_MAX, 200), "");
  std::this_thread::sleep_for(milliseconds(TerminalKeys::kSequenceGapMs + 200));
  far.write("[A\r");
  EXPECT_EQ(receive(line, SIZE_MAX, 300), "[A\r");
}

// A line lent to a transfer program stays open: the far end never sees it
// hung up while it changes hands, the program can use the descriptor held,
// and the kit takes that same line back. Only close() lets go of it.
TEST(TermiosSerial, ALineLentToATransferProgramStaysHeld) {
  FarEnd far;
  TermiosSerial line;
  openLine(line, far, false);
  line.release();
  EXPECT_FALSE(line.isOpen());
  ASSERT_GE(line.heldLine(), 0);
  struct pollfd p {far.master, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 100), 0) << "the far end saw a hang-up";
  ASSERT_EQ(::write(line.heldLine(), "sz", 2), 2);
  EXPECT_EQ(far.read(2000, 2), "sz");

  line.open(far.device, 0);
  EXPECT_EQ(line.heldLine(), -1);
  EXPECT_FALSE(line.carrierLost());
  far.write("k");
  EXPECT_EQ(receive(line, 1), "k");
  line.send("menu");
  EXPECT_EQ(far.read(2000, 4), "menu");

  line.close();
  EXPECT_EQ(line.heldLine(), -1);
  EXPECT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_NE(p.revents & POLLHUP, 0) << "closed, the line is let go";

  // A caller who hangs up while the line is lent is gone when it comes back.
  FarEnd gone;
  TermiosSerial again;
  openLine(again, gone, false);
  again.release();
  gone.hangUp();
  again.open(gone.device, 0);
  EXPECT_TRUE(again.carrierLost());
}

// The hold check's verdicts, for output held back by the caller's XOFF and
// by a caller who reads nothing (the line takes no more).
TEST(TermiosSerial, HeldOutputEndsAsTheHoldCheckSays) {
  using Hold = SerialKit::Hold;
  for (bool xoff : {true, false}) {
    for (Hold verdict : {Hold::Drop, Hold::Gone}) {
      SCOPED_TRACE(std::string(xoff ? "XOFF" : "never reads") + (verdict == Hold::Gone ? ", gone" : ", drop"));
      FarEnd far;
      TermiosSerial line;
      std::vector<bool> looks;  // the `began` of each look
      line.setHoldCheck([&](bool began) {
        looks.push_back(began);
        return looks.size() < 3 ? Hold::Wait : verdict;
      });
      openLine(line, far, xoff);
      // More than the pseudo-terminal holds, so a caller who reads nothing
      // stops it.
      line.send(std::string(1 << 20, 'z'));
      // (The line may still take a little now and then before it stops for
      // good: each time it does, a new hold begins.)
      ASSERT_EQ(looks.size(), 3u);
      EXPECT_TRUE(looks.front());
      if (xoff) {
        EXPECT_EQ(looks, (std::vector<bool>{true, false, false}));
      }
      EXPECT_EQ(line.carrierLost(), verdict == Hold::Gone);
      // Once gone, nothing more is waited for.
      looks.clear();
      if (verdict == Hold::Gone) {
        line.send("more");
        EXPECT_TRUE(looks.empty());
      }
      if (xoff) {
        EXPECT_EQ(far.read(200), "");
      }
    }
  }
}

// While output is held the kit keeps reading: a flood does not stop it from
// seeing the XON, it costs no CPU while nothing comes, and what does not fit
// the buffer is dropped.
TEST(TermiosSerial, WhileHeldInputIsStillReadWithoutSpinning) {
  FarEnd far;
  TermiosSerial line;
  std::atomic<int> looks{0};
  line.setHoldCheck([&](bool) {
    ++looks;
    return SerialKit::Hold::Wait;
  });
  openLine(line, far, true);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    line.send("held text");
    done = true;
  });
  // 64 KiB is far more than the pseudo-terminal buffers: the write ends
  // only when the kit has read it.
  std::string flood(1 << 16, '\0');
  for (size_t i = 0; i < flood.size(); ++i) {
    char b = static_cast<char>((i * 131 + 7) % 256);
    // Flow bytes and line ends would count for what they are.
    flood[i] = b == TermiosSerial::XON || b == TermiosSerial::XOFF || b == '\r' || b == '\n' || b == 0 ? 'f' : b;
  }
  far.write(flood);
  clockid_t cpu;
  ASSERT_EQ(pthread_getcpuclockid(sender.native_handle(), &cpu), 0);
  auto cpuNow = [&] {
    struct timespec t {};
    clock_gettime(cpu, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
  };
  // Held, with the flood in: a few looks at the limits, and no spinning
  // between them.
  const double cpuBefore = cpuNow();
  const auto wallBefore = steady_clock::now();
  for (int first = looks; looks < first + 6 && steady_clock::now() < wallBefore + seconds(60);)
    std::this_thread::sleep_for(milliseconds(20));
  const double wall = duration<double>(steady_clock::now() - wallBefore).count();
  EXPECT_LT(cpuNow() - cpuBefore, wall / 4) << "the held send spins";
  EXPECT_FALSE(done);
  // The kit asked the caller to hold its input; then the caller lets go.
  far.write(std::string(1, TermiosSerial::XON));
  std::string got = far.read(5000, 10);
  sender.join();
  EXPECT_EQ(got, std::string(1, TermiosSerial::XOFF) + "held text");
  EXPECT_TRUE(receive(line, SIZE_MAX, 300) == flood.substr(0, TermiosSerial::kBufferSize));
}

TEST(TermiosSerial, AHangUpEndsAHeldSend) {
  for (bool xoff : {true, false}) {
    SCOPED_TRACE(xoff ? "XOFF" : "never reads");
    FarEnd far;
    TermiosSerial line;
    std::atomic<int> looks{0};
    line.setHoldCheck([&](bool) {
      ++looks;
      return SerialKit::Hold::Wait;
    });
    openLine(line, far, xoff);
    std::atomic<bool> done{false};
    std::thread sender([&] {
      line.send(std::string(1 << 20, 'z'));
      done = true;
    });
    for (auto end = steady_clock::now() + seconds(30); looks == 0 && steady_clock::now() < end;)
      std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(done);
    far.hangUp();
    sender.join();
    EXPECT_TRUE(line.carrierLost());
  }
}

TEST(TermiosSerial, HangUpIsCarrierLoss) {
  {
    FarEnd far;
    TermiosSerial line;
    line.open(far.device, 2400);
    far.letGo();
    far.hangUp();
    auto end = steady_clock::now() + seconds(2);
    while (!line.carrierLost() && steady_clock::now() < end) line.waitForInput(20);
    EXPECT_TRUE(line.carrierLost());
    auto start = steady_clock::now();
    line.send(std::string(100000, 'z'));  // gives up rather than waiting for a line that is gone
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    line.close();
    EXPECT_TRUE(line.carrierLost()) << "still known after the port is handed back";
  }
  {
    // Dropping DTR on a pseudo-terminal hangs it up for the far end.
    FarEnd far;
    TermiosSerial line;
    line.open(far.device, 2400);
    far.letGo();
    line.setDTR(false);
    EXPECT_TRUE(line.carrierLost());
    char c;
    struct pollfd p {far.master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_LE(::read(far.master, &c, 1), 0);
  }
  {
    // A caller still on the line when the port is handed back.
    FarEnd far;
    TermiosSerial line;
    line.open(far.device, 2400);
    far.letGo();
    line.close();
    EXPECT_FALSE(line.carrierLost());
  }
}

TEST(TermiosSerial, PortZeroOpensNothing) {
  TermiosSerial line;
  line.open("", 0);
  EXPECT_FALSE(line.isOpen());
  line.send("nothing");
  EXPECT_FALSE(line.byteAvailable());
  EXPECT_EQ(line.readByte(), 0);
  EXPECT_FALSE(line.carrierLost());
  line.setDTR(false);
  EXPECT_FALSE(line.carrierLost());
}

// A prompt's wait ends on the first byte from the line or the keyboard, not
// at its timeout; a flow byte from the caller alone does not end it.
TEST(TermiosSerial, WaitWakesOnTheFirstByteOfLineOrKeyboard) {
  FarEnd far;
  TermiosSerial line;
  line.open(far.device, 0);
  far.letGo();
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  struct Case {
    const char* what;
    int fd;
    std::string bytes;
    bool wakes;
  } cases[] = {{"a key on the line", far.master, "k", true},
               {"a key on the keyboard", keys[1], "L", true},
               {"only the caller's XON", far.master, std::string(1, TermiosSerial::XON), false}};
  for (const Case& c : cases) {
    std::thread typist([&] {
      std::this_thread::sleep_for(milliseconds(100));
      ASSERT_EQ(::write(c.fd, c.bytes.data(), c.bytes.size()), (ssize_t)c.bytes.size());
    });
    auto start = steady_clock::now();
    EXPECT_TRUE(line.waitForInput(c.wakes ? 10000 : 600, keys[0]));
    auto waited = steady_clock::now() - start;
    typist.join();
    if (c.wakes) {
      EXPECT_LT(waited, seconds(5)) << c.what;
    } else {
      EXPECT_GE(waited, milliseconds(550)) << c.what;
    }
    char drain[8];
    if (c.fd == keys[1]) {
      EXPECT_EQ(::read(keys[0], drain, sizeof drain), 1);
    } else if (c.wakes) {
      EXPECT_EQ(line.readByte(), c.bytes[0]) << c.what;
    }
    EXPECT_FALSE(line.byteAvailable()) << c.what;
  }
  ::close(keys[0]);
  ::close(keys[1]);
}

}  // namespace
}  // namespace volmar
