#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/text.h"
#include "door/platform/charset.h"
#include "door/platform/console.h"

namespace volmar {

namespace {

// The keyboard's terminal settings before raw mode; a plain global because
// the signal handlers read it.
struct termios savedKeys;
volatile sig_atomic_t keysRaw = 0;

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
