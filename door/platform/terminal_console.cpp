#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/text.h"
#include "door/platform/console.h"

namespace volmar {

namespace {

// The keyboard's terminal settings before raw mode; a plain global because
// the signal handlers read it.
struct termios savedKeys;
volatile sig_atomic_t keysRaw = 0;

// Unicode code points of the code page 437 characters 128-255.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes everything to stdout. A console that went away (a closed pipe)
// must not end the door: SIGPIPE is held back for the write and any that
// was raised is taken off again.
bool writeAll(const char* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  bool ok = true;
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(1, data + put, size - put);
    if (n > 0) {
      put += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd p {1, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    ok = false;
    break;
  }
  if (!ok) {
    struct timespec zero {0, 0};
    sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

std::string cp437ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    unsigned cp = kCp437High[c - 0x80];
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool localeIsUtf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v && *v) {
      std::string u = upperAscii(v);
      return u.find("UTF-8") != std::string::npos || u.find("UTF8") != std::string::npos;
    }
  }
  return false;
}

void restoreConsoleForSignal() {
  if (keysRaw) {
    tcsetattr(0, TCSANOW, &savedKeys);
    keysRaw = 0;
  }
}

TerminalConsole::TerminalConsole() {
  utf8_ = isatty(1) && localeIsUtf8();
  keysTty_ = isatty(0);
  if (keysTty_ && !keysRaw && tcgetattr(0, &savedKeys) == 0) {
    struct termios raw = savedKeys;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);
    raw.c_iflag &= ~(ICRNL | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) == 0) keysRaw = 1;
  }
}

TerminalConsole::~TerminalConsole() { close(); }

void TerminalConsole::write(const std::string& bytes) {
  if (outputGone_ || bytes.empty()) return;
  std::string shown = utf8_ ? cp437ToUtf8(bytes) : bytes;
  if (!writeAll(shown.data(), shown.size())) outputGone_ = true;
}

int TerminalConsole::readKey() {
  if (keysGone_) return -1;
  struct pollfd p {0, POLLIN, 0};
  int r = ::poll(&p, 1, 0);
  if (r <= 0) return -1;
  if (p.revents & POLLNVAL) {
    keysGone_ = true;
    return -1;
  }
  unsigned char c = 0;
  ssize_t n = ::read(0, &c, 1);
  if (n == 1) return c;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
  // End of input: nothing more will come from a file, an empty device or a
  // closed pipe (or from a terminal that hung up).
  if (!keysTty_ || n < 0 || (p.revents & POLLHUP)) keysGone_ = true;
  return -1;
}

void TerminalConsole::close() { restoreConsoleForSignal(); }

int TerminalConsole::keyFd() const { return keysGone_ ? -1 : 0; }

}  // namespace volmar
