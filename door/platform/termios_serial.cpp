#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "door/platform/serial.h"
#include "door/platform/signals.h"

namespace volmar {

namespace {

// The standard line speeds; a speed between two of them gets the next one
// up (a modem's 14400 runs its port at 19200, as modems were set up).
speed_t speedFor(int32_t bps) {
  static const struct {
    int32_t bps;
    speed_t code;
  } speeds[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                {150, B150},       {200, B200},       {300, B300},       {600, B600},
                {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& s : speeds)
    if (bps <= s.bps) return s.code;
  return B921600;
}

// The door's own terminal as the line kit found it (its settings, and the
// file status flags of the descriptor it was handed, which the kit's own
// descriptor shares); plain globals because the signal handlers read them.
struct termios stdioFound;
int stdioFlagsFound = 0;
volatile sig_atomic_t stdioTaken = 0;

// The longest the kit waits, on taking a line back, for what the transfer
// program left in the line's output queue to go out: a few hundred bytes at
// a slow modem's speed, and a bound for a line whose flow control holds them
// for good.
constexpr long kDrainMostMs = 3000;

long monotonicMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Waits, within its bound, until the line's output queue is empty.
void drainOutput(int fd) {
  const long end = monotonicMs() + kDrainMostMs;
  int queued = 0;
  while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && monotonicMs() < end) {
    struct timespec ts {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace

std::string stdioLineProblem() {
  struct stat in {}, out {};
  if (!isatty(0)) return "standard input is not a terminal";
  if (!isatty(1) || fstat(0, &in) != 0 || fstat(1, &out) != 0 || in.st_rdev != out.st_rdev)
    return "standard output is not the terminal on standard input";
  return "";
}

void restoreLineForSignal() {
  if (stdioTaken) {
    tcsetattr(0, TCSANOW, &stdioFound);
    fcntl(0, F_SETFL, stdioFlagsFound);
    stdioTaken = 0;
  }
}

bool TerminalKeys::feed(uint8_t b, long nowMs, uint8_t& key) {
  if (state_ != State::Idle && nowMs - lastMs_ > kSequenceGapMs) state_ = State::Idle;
  lastMs_ = nowMs;
  switch (state_) {
    case State::Idle:
      break;
    case State::Escape:
      // ESC [ and ESC O begin a key's sequence. Before anything else the ESC
      // stood alone (or made an Alt key): it goes, and the byte is a key.
      state_ = b == '[' ? State::Csi : b == 'O' ? State::Ss3 : State::Idle;
      if (state_ != State::Idle) return false;
      break;
    case State::Csi:
    case State::Ss3:
      if (state_ == State::Csi && b == '[') {  // the Linux console's F1 to F5: ESC [ [ A
        state_ = State::CsiBracket;
        return false;
      }
      // Parameters and intermediates, then the final byte ends the key; a
      // control byte or a character cuts the sequence short and counts.
      if (b >= 0x20 && b <= 0x3F) return false;
      state_ = State::Idle;
      if (b >= 0x40 && b <= 0x7E) return false;
      break;
    case State::CsiBracket:
      state_ = State::Idle;
      if (b >= 0x40 && b <= 0x7E) return false;
      break;
  }
  if (b == 0x1B) {
    state_ = State::Escape;
    return false;
  }
  key = b == 0x7F ? 0x08 : b;
  return true;
}

TermiosSerial::TermiosSerial() = default;
TermiosSerial::~TermiosSerial() {
  close();
  if (onStdio_) restoreLineForSignal();
}

void TermiosSerial::open(const std::string& device, int32_t speed) {
  // Taking the line back after a transfer program had it: the kit still
  // holds it when it lent it (release), else it opens it again.
  const bool again = !device.empty() && device == device_;
  int fd = -1;
  if (again) std::swap(fd, heldFd_);
  close();  // also lets go of a line held for another device
  device_ = device;
  hungUp_ = dtrDropped_ = lostAtClose_ = speedSet_ = xoffSent_ = heldByPeer_ = afterCR_ = false;
  buffer_.clear();
  sequences_.reset();
  if (device.empty()) return;  // port 0: a local session

  const bool stdio = device == kStdioLine;
  if (stdio) {
    if (!stdioTaken && tcgetattr(0, &stdioFound) == 0) {
      stdioFlagsFound = fcntl(0, F_GETFL);
      stdioTaken = 1;
    }
    onStdio_ = true;
    speed = 0;  // the server that runs the door owns the terminal's speed
  }
  if (fd >= 0) {
    // What the transfer program sent last goes out before the kit's settings
    // come back and it sends again.
    drainOutput(fd);
  } else if (stdio) {
    fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  } else {
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  // The line was there before the transfer and is gone now: the caller hung
  // up meanwhile (a pseudo-terminal's device vanishes with its far end, and
  // a descriptor kept meanwhile is hung up). That is a carrier loss, which
  // the next prompt acts on, not a failure to report.
  auto goneMeanwhile = [&] {
    if (fd >= 0) ::close(fd);
    open_ = true;
    hungUp_ = true;
  };
  if (fd < 0 && again) return goneMeanwhile();
  if (fd < 0) throw DoorError(errorFromErrno(errno), "cannot open the line " + device + ": " + std::strerror(errno));
  // The descriptor shares its file status with every other descriptor of
  // the line (a transfer program cleared O_NONBLOCK on it, and standard
  // input has the same): the kit's reads and writes must not block.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  struct termios tio {};
  if (tcgetattr(fd, &tio) != 0) {
    if (again) return goneMeanwhile();
    ::close(fd);
    throw DoorError(ERR_DEVICE_IO, device + " is not a terminal");
  }
  int bits = 0;
  isPty_ = ioctl(fd, TIOCMGET, &bits) != 0;  // no modem lines: a pseudo-terminal
  formerSpeed_ = cfgetospeed(&tio);

  cfmakeraw(&tio);  // 8N1, no echo, no translation; VMIN 1 so an empty read is EAGAIN
  tio.c_cflag &= ~(CSTOPB | PARENB | CSIZE);
  tio.c_cflag |= CS8 | CREAD;
  // CLOCAL: a carrier drop must not hang up our descriptor; the kit watches
  // DCD itself. No HUPCL: closing the port around a transfer keeps the call.
  tio.c_cflag |= CLOCAL;
  tio.c_cflag &= ~HUPCL;
  if (isPty_) tio.c_cflag &= ~CRTSCTS;
  else tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);  // XON/XOFF are the kit's own business
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (speed > 0) {
    cfsetispeed(&tio, speedFor(speed));
    cfsetospeed(&tio, speedFor(speed));
    speedSet_ = true;
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    if (again) return goneMeanwhile();
    ::close(fd);
    throw DoorError(ERR_DEVICE_IO, "cannot set up the line " + device);
  }
  if (!isPty_) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
  }
  fd_ = fd;
  open_ = true;
}

void TermiosSerial::close() { letGo(false); }

void TermiosSerial::release() { letGo(true); }

void TermiosSerial::letGo(bool keepHeld) {
  if (!open_) {
    if (!keepHeld && heldFd_ >= 0) ::close(heldFd_);
    if (!keepHeld) heldFd_ = -1;
    return;
  }
  if (fd_ >= 0) {
    lostAtClose_ = lineDead();
    if (!lostAtClose_) {
      // Leave the caller free to send and the line free to send to it: the
      // next program on the port knows nothing of our flow state.
      if (xoffSent_) writeFlowByte(XON);
      if (heldByPeer_ && !isPty_) tcflow(fd_, TCOON);
    }
    if (speedSet_) {
      // The former speed comes back; raw mode stays, so nothing the caller
      // sends is echoed while no program reads the line.
      struct termios tio {};
      if (tcgetattr(fd_, &tio) == 0) {
        cfsetispeed(&tio, formerSpeed_);
        cfsetospeed(&tio, formerSpeed_);
        tio.c_cflag &= ~HUPCL;
        tcsetattr(fd_, TCSADRAIN, &tio);
      }
    }
    if (keepHeld && !lostAtClose_) heldFd_ = fd_;
    else ::close(fd_);
    fd_ = -1;
  } else {
    lostAtClose_ = true;  // the line was already closed by dropping DTR
  }
  open_ = false;
  buffer_.clear();
  xoffSent_ = heldByPeer_ = false;
}

bool TermiosSerial::lineDead() {
  if (hungUp_ || dtrDropped_ || fd_ < 0) return true;
  if (!isPty_) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) == 0;
    return false;
  }
  struct pollfd p {fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp_ = true;
  return hungUp_;
}

bool TermiosSerial::carrierLost() {
  if (device_.empty()) return false;
  if (!open_) return lostAtClose_;
  return lineDead();
}

void TermiosSerial::fill(int timeoutMs, Overflow overflow) {
  if (fd_ < 0 || hungUp_) return;
  if (timeoutMs > 0) {
    struct pollfd p {fd_, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
      hungUp_ = true;
      return;
    }
    if (r <= 0) return;
  }
  uint8_t chunk[512];
  for (;;) {
    size_t want = sizeof chunk;
    if (overflow == Overflow::Keep) {
      if (buffer_.size() >= kBufferSize) break;
      want = std::min(want, kBufferSize - buffer_.size());
    }
    ssize_t n = ::read(fd_, chunk, want);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) take(chunk[i]);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A read of 0 (VMIN is 1, so only after a hang-up), EIO once the far end
    // of a pseudo-terminal has gone, or a device that vanished.
    hungUp_ = true;
    break;
  }
  updateFlow();
}

void TermiosSerial::take(uint8_t b) {
  if (b == XOFF) {
    heldByPeer_ = true;
    if (!isPty_) tcflow(fd_, TCOOFF);  // also holds what the driver has queued
    return;
  }
  if (b == XON) {
    heldByPeer_ = false;
    if (!isPty_) tcflow(fd_, TCOON);
    return;
  }
  // A terminal of today's keys: DEL as backspace, a key's escape sequence
  // dropped whole.
  if (keys_ == Keys::Terminal && !sequences_.feed(b, monotonicMs(), b)) return;
  // One carriage return per line end, whatever the terminal sends for it.
  const bool lineEndTail = afterCR_ && (b == '\n' || b == 0);
  afterCR_ = b == '\r';
  if (lineEndTail) return;
  if (b == '\n') b = '\r';
  if (buffer_.size() < kBufferSize) buffer_.push_back(b);
}

void TermiosSerial::updateFlow() {
  if (fd_ < 0 || hungUp_) return;
  // A flow byte the line cannot take now (the caller reads nothing) is sent
  // at the next look instead.
  if (!xoffSent_ && buffer_.size() > kXoffAbove) {
    if (writeFlowByte(XOFF)) xoffSent_ = true;
  } else if (xoffSent_ && buffer_.size() < kXonBelow) {
    if (writeFlowByte(XON)) xoffSent_ = false;
  }
}

// Writes one byte regardless of the caller's XOFF (flow bytes must get
// through), without waiting: false when the line would not take it now.
bool TermiosSerial::writeFlowByte(uint8_t byte) {
  for (;;) {
    ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    hungUp_ = true;
    return false;
  }
}

void TermiosSerial::flushInput() {
  if (!open_ || fd_ < 0) return;
  // Read what waits, so an XOFF or XON among it still counts, then drop it.
  fill(0, Overflow::Drop);
  buffer_.clear();
  sequences_.reset();
  updateFlow();
}

bool TermiosSerial::byteAvailable() {
  if (!open_) return false;
  fill(0);
  return !buffer_.empty();
}

uint8_t TermiosSerial::readByte() {
  if (!open_) return 0;
  if (buffer_.empty()) fill(0);
  if (buffer_.empty()) return 0;
  uint8_t b = buffer_.front();
  buffer_.pop_front();
  updateFlow();
  return b;
}

void TermiosSerial::setDTR(bool on) {
  if (!open_ || fd_ < 0) return;
  if (!isPty_) {
    int dtr = TIOCM_DTR;
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &dtr);
    dtrDropped_ = !on;
    return;
  }
  if (!on) {
    // No DTR on a pseudo-terminal: closing our end is the hang-up the far
    // end sees.
    ::close(fd_);
    fd_ = -1;
    hungUp_ = dtrDropped_ = true;
  }
}

void TermiosSerial::send(const std::string& bytes) {
  if (!open_) return;
  // Small pieces, so an XOFF from the caller takes effect within a few bytes.
  constexpr size_t kPiece = 64;
  // How long a held send sleeps before it asks the hold check again; input,
  // the line taking more, a hang-up or a signal wake it sooner.
  constexpr int kHoldLookMs = 250;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t sent = 0;
  bool holding = false;  // nothing has gone out since the hold began
  while (sent < bytes.size()) {
    // Everything that arrives is read, so the caller's XON is seen whatever
    // else the caller sends meanwhile.
    fill(0, Overflow::Drop);
    if (lineDead()) return;  // no carrier: stop waiting and sending
    if (!heldByPeer_) {
      size_t piece = std::min(kPiece, bytes.size() - sent);
      ssize_t n = ::write(fd_, data + sent, piece);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        holding = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        hungUp_ = true;  // EIO: the far end is gone
        return;
      }
    }
    // Held back: by the caller's XOFF, or by a line that takes no more (a
    // caller who does not read, CTS low). Once a hang-up or termination
    // signal has come, the rest is dropped: waiting for it would keep the
    // door from its exit sequence.
    if (pendingSignal() != 0) return;
    Hold verdict = holdCheck_ ? holdCheck_(!holding) : Hold::Wait;
    holding = true;
    if (verdict == Hold::Drop) return;
    if (verdict == Hold::Gone) {
      hungUp_ = true;
      return;
    }
    struct pollfd p {fd_, static_cast<short>(heldByPeer_ ? POLLIN : POLLIN | POLLOUT), 0};
    int r = ::poll(&p, 1, kHoldLookMs);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) hungUp_ = true;
  }
}

bool TermiosSerial::waitForInput(int timeoutMs, int keyFd) {
  const bool line = open_ && fd_ >= 0;
  if (line) {
    fill(0);
    if (!buffer_.empty() || lineDead()) return true;
  }
  struct pollfd p[2];
  nfds_t count = 0;
  if (line) p[count++] = {fd_, POLLIN, 0};
  if (keyFd >= 0) p[count++] = {keyFd, POLLIN, 0};
  long deadline = monotonicMs() + timeoutMs;
  for (;;) {
    long left = deadline - monotonicMs();
    if (left <= 0) return true;
    // A signal ends the wait (EINTR) so the prompt acts on it at once.
    if (::poll(p, count, static_cast<int>(left)) <= 0) return true;
    if (keyFd >= 0 && p[count - 1].revents != 0) return true;
    if (!line || p[0].revents == 0) continue;
    if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[0].revents & POLLIN)) {
      hungUp_ = true;
      return true;
    }
    // What arrived may be only the caller's XON or XOFF: keep waiting then.
    fill(0);
    if (!buffer_.empty() || lineDead()) return true;
  }
}

}  // namespace volmar
