/*
 * Runs the console against real descriptors. The locale check runs in the test process, which sets
 * the environment variables and puts them back afterwards. The other two tests fork a child that
 * builds a TerminalConsole on a pseudo-terminal or on a pipe, while the parent plays the far end,
 * reads through readUntil and compares the bytes. The parent then waits for the child before it
 * judges the restored terminal settings or the exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "door/platform/console.h"

namespace volmar {
namespace {

using namespace std::chrono;

TEST(TerminalConsole, LocaleDecidesUtf8) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // An empty optional marks a variable that was unset, so the end of the test can tell it from one
  // set to an empty string.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  struct Case {
    const char *all, *ctype, *lang;
    bool utf8;
  };
  // The first variable that is not empty decides alone: LC_ALL "C" gives false although LANG names
  // UTF-8, while two empty strings are passed over and "POSIX" decides.
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true}, {nullptr, nullptr, "de_DE.utf8", true},
      {"C", nullptr, "en_US.UTF-8", false},    {nullptr, "C.UTF-8", "C", true},
      {"", "", "POSIX", false},                {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(localeIsUtf8(), c.utf8) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                      << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

// The deadline covers the whole call, not each read. On timeout, end of input or error it returns
// what came so far, so callers must check the text.
std::string readUntil(int fd, const std::string& mark, int ms = 3000) {
  std::string got;
  auto end = steady_clock::now() + milliseconds(ms);
  while (got.find(mark) == std::string::npos) {
    int left = static_cast<int>(duration_cast<milliseconds>(end - steady_clock::now()).count());
    struct pollfd p {fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// A child with a pseudo-terminal as its stdin and stdout, like the door run
// from a sysop's terminal: keys arrive one by one without echo, the line
// characters show as UTF-8, and a signal puts the terminal back.
TEST(TerminalConsole, TakesTheTerminalRawAndGivesItBackOnASignal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    dup2(slave, 0);
    dup2(slave, 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    // _exit runs no destructors, so only the call in this handler can put the terminal back.
    signal(SIGTERM, [](int) {
      restoreConsoleForSignal();
      _exit(0);
    });
    TerminalConsole console;
    console.write("\xc4\xb0ready\r\n");
    for (;;) {
      int k = console.readKey();
      if (k >= 0) console.write("key=" + std::to_string(k) + ";");
      usleep(5000);
    }
  }
  // Raw mode is set in the constructor, before this text is written, so seeing it means the
  // settings below can be read.
  std::string shown = readUntil(master, "ready");
  EXPECT_NE(shown.find("\u2500\u2591ready"), std::string::npos) << shown;
  struct termios tio {};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);

  // Takes a line end that came apart from "ready", which would otherwise spoil the exact
  // comparison below.
  readUntil(master, "\n", 200);
  ASSERT_EQ(::write(master, "q\r", 2), 2);
  EXPECT_EQ(readUntil(master, "key=13;"), "key=113;key=13;");  // no echo, Enter is 13

  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), static_cast<tcflag_t>(ICRNL | IXON));
  ::close(master);
  ::close(slave);
}

// Without a terminal: bytes go out as they are, and an empty stdin makes the
// keyboard count as gone.
TEST(TerminalConsole, WithoutATerminalPassesBytesAndGivesUpTheKeyboard) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    dup2(::open("/dev/null", O_RDONLY), 0);
    dup2(out[1], 1);
    setenv("LANG", "C.UTF-8", 1);
    TerminalConsole console;
    console.write("\xc4\xb0");
    int first = console.readKey();
    int fd = console.keyFd();
    // The exit status carries the child's checks to the parent.
    _exit(first == -1 && fd == -1 ? 0 : 1);
  }
  ::close(out[1]);
  // The mark does not come; reading stops at end of file, which needs the parent's own write end
  // closed first.
  std::string got = readUntil(out[0], "never");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got, "\xc4\xb0");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(out[0]);
}

}  // namespace
}  // namespace volmar
