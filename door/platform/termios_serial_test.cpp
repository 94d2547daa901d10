#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

  const std::string in = "ab\x03\x7f\r\n\xe3";  // ^C is a key, not a signal
  far.write(in);
  EXPECT_EQ(receive(line, in.size()), in);
  EXPECT_FALSE(line.byteAvailable());
  EXPECT_EQ(line.readByte(), 0);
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
