// The caller on the door's own terminal (a STDIO port), as servers that run a
// program per connection give it: socat over TCP with a pseudo-terminal, the
// launcher in tools/ for connections at the same moment, and the terminal's
// settings put back on every way out. The real door program runs; the
// caller is a socket on the test's side, with lrzsz on it for the transfers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/codepage.h"
#include "testing/otheraccount.h"
#include "testing/replies.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string script(const std::string& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// Waits for a process; ends it after `limit`. The exit status, or -1 when it
// had to be killed.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The mode bits of a file.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Waits for a process that is not the test's child to be gone; false when it
// still runs after `limit`.
bool gone(pid_t pid, std::chrono::seconds limit) {
  for (auto end = Clock::now() + limit; alive(pid) && Clock::now() < end;) std::this_thread::sleep_for(50ms);
  return !alive(pid);
}

// Keeps a copy of what the door's ZMODEM sender is asked to send, then runs
// the real sender: the door removes its packet once it went out.
std::string keepingSender(const std::string& folder) {
  return script(folder + "/keep-sz",
                "for last; do :; done\n"
                "cp \"$last\" \"$(dirname \"$last\")/../SENT.QWK\"\n"
                "exec sz \"$@\"\n");
}

// socat listening on a port of the loopback interface, running `program` on
// a pseudo-terminal of its own for each connection (a session leader with
// that terminal as its controlling terminal, as telnetd and sshd run theirs).
struct Listener {
  pid_t pid = -1;
  int port = 0;

  // `program` runs on a pseudo-terminal; with `onSocket` it gets the
  // connection itself as its standard input and output instead (telnetd).
  explicit Listener(const std::string& program, bool onSocket = false) {
    for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
      port = freePort();
      pid_t p = fork();
      if (p == 0) {
        int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr";
        std::string exec = "EXEC:" + program + (onSocket ? ",nofork" : ",pty,setsid,ctty,stderr");
        execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      // Listening once a connection is taken; gone at once when the port was
      // taken meanwhile by someone else, and then another port is tried.
      for (auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        if (waitpid(p, nullptr, WNOHANG) == p) break;
        if (listening()) {
          pid = p;
          break;
        }
      }
      if (pid < 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
  }
  ~Listener() {
    if (pid > 0) kill(pid, SIGTERM);
    if (pid > 0) waitFor(pid, 5s);
  }
  // socat without fork ends after its one connection (with nofork it is
  // the program that ends).
  int end(std::chrono::seconds limit = 30s) {
    int status = waitFor(pid, limit);
    pid = -1;
    return status;
  }

  static int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }
  bool listening() const {
    // Probing by connecting would use up the one connection: ask the kernel.
    std::string table = readFile("/proc/net/tcp");
    char local[32];
    snprintf(local, sizeof local, "0100007F:%04X 00000000:0000 0A", port);
    return table.find(local) != std::string::npos;
  }
};

// The caller: a TCP connection, read into `seen`; lrzsz runs on it as a
// caller's terminal program would.
struct Caller {
  int fd = -1;
  std::string seen;

  // A small `receiveBuffer` makes a caller whose reading soon stops holds
  // the door's output back (the server's side fills up).
  explicit Caller(int port, int receiveBuffer = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Caller() { hangUp(); }
  void hangUp() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  void type(const std::string& keys) const { (void)!::write(fd, keys.data(), keys.size()); }
  // Sends all of `bytes` however slowly the far end takes them; false when
  // it took them not all within `limit`.
  bool typeAll(const std::string& bytes, std::chrono::seconds limit = 30s) const {
    size_t put = 0;
    for (auto end = Clock::now() + limit; put < bytes.size() && Clock::now() < end;) {
      struct pollfd p {fd, POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::send(fd, bytes.data() + put, bytes.size() - put, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) put += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
    return put == bytes.size();
  }
  // Reads until `text` appears after position `from` of `seen`; the position
  // just past it, or npos.
  size_t readUntil(const std::string& text, size_t from = 0, std::chrono::seconds limit = 30s) {
    for (auto end = Clock::now() + limit;;) {
      size_t at = seen.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (Clock::now() >= end || fd < 0) return std::string::npos;
      struct pollfd p {fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return std::string::npos;
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  // Runs an lrzsz program on the connection, in `folder`; its exit status.
  int transfer(const std::vector<std::string>& argv, const std::string& folder) const {
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fd, 0);
      dup2(fd, 1);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 2);
      if (chdir(folder.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return waitFor(pid, 120s);
  }
};

// The conference numbers of the messages in MESSAGES.DAT, in order.
std::vector<int> conferencesIn(const std::string& dat) {
  std::vector<int> out;
  for (size_t at = 128; at + 128 <= dat.size();) {
    long blocks = textInt(dat.substr(at + 116, 6));
    if (blocks < 1) break;
    out.push_back(static_cast<unsigned char>(dat[at + 123]) | (static_cast<unsigned char>(dat[at + 124]) << 8));
    at += static_cast<size_t>(blocks) * 128;
  }
  return out;
}

int16_t pointerOf(const std::string& userFile, const std::string& name) {
  std::string bytes = readFile(userFile);
  for (size_t at = 0; at + 128 <= bytes.size(); at += 128)
    if (bytes.compare(at, 31, padRight(name, 31)) == 0) return getInt16(bytes.substr(at, 128), 50);
  return -1;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Stores a caller's choices: one conference for all its mail, ZMODEM, so D
// goes straight to the transfer.
void storeChoices(Fixture& f, const std::string& userName, int conference) {
  for (auto& sel : f.s.CONFSEL) sel.clear();
  f.s.USERNAME = userName;
  f.s.PROFILEFOUND = 0;  // a block of its own
  f.s.CONFSEL[static_cast<size_t>(conference)] = "A";
  f.s.SELCOUNT = 1;
  f.s.PROTOCOL = "Zmodem";
  SAVEPROFILE(f.s);
  f.s.profileFile.close();
}

// The ZMODEM sender's first header (ZRQINIT) and the receiver's (ZRINIT).
const char* kSenderReady = "**\x18" "B00";
const char* kReceiverReady = "**\x18" "B01";
const char* kMenuPrompt = "Enter your selection: ";

// The door run by socat for each connection, noting its process number in
// door.pid (socat ends without waiting for it).
std::string doorScript(const Fixture& f) {
  return script(f.path("door.sh"), "echo $$ > " + f.path("door.pid") + "\ncd " + f.root +
                                       "\nexec " VOLMAR_BUILD_DIR "/volmar 1 " + f.path("door/") + "\n");
}
pid_t doorPid(const Fixture& f) { return static_cast<pid_t>(textInt(f.file("door.pid"))); }

// Past the banner to the main menu: the position after the menu prompt, or
// npos.
size_t reachTheMenu(Caller& line) {
  size_t at = line.readUntil("<press return to continue>");
  if (at == std::string::npos) return at;
  line.type("\r");
  return line.readUntil(kMenuPrompt, at);
}

class StdioLine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"socat", "sz", "rz"})
      if (!onPath(p)) GTEST_SKIP() << p << " is not installed (scripts/setup installs it)";
    caller = f.path("caller");
    makeDirs(caller);
  }
  Fixture f{{}, true};
  std::string caller;
};

TEST_F(StdioLine, AWholeSessionThroughSocat) {
  storeChoices(f, "JOHN SMITH", 1);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = stdio\nCONSOLE = " +
                                           f.path("console.log") + "\nSZ = " + keepingSender(f.root) + "\n");
  const std::string door = doorScript(f);
  const std::string callersBefore = f.file("rbbs/CALLERS");
  const int16_t pointerBefore = pointerOf(f.path("rbbs/users/USERS"), "JOHN SMITH");

  Listener server(door);
  ASSERT_GT(server.pid, 0) << "socat did not listen";
  Caller line(server.port);
  ASSERT_GE(line.fd, 0);

  size_t at = line.readUntil("<press return to continue>");
  ASSERT_NE(at, std::string::npos) << line.seen;
  EXPECT_NE(line.seen.find("VOLMAR TEST BBS VOLMAR (tm) Mail Door"), std::string::npos);
  line.type("\r");
  at = line.readUntil(kMenuPrompt, at);
  ASSERT_NE(at, std::string::npos) << line.seen;

  // The door has the terminal in raw mode before its banner: the key comes
  // back once, as the door echoes it (in the text colour), not from the
  // terminal first.
  line.type("D\r");
  size_t sender = line.readUntil(kSenderReady, at);
  ASSERT_NE(sender, std::string::npos) << line.seen.substr(at);
  EXPECT_EQ(line.seen.compare(at, 2, "\x1b["), 0) << line.seen.substr(at, 40);
  const std::string screens = line.seen.substr(0, line.seen.rfind("rz\r", sender));
  ASSERT_EQ(line.transfer({"rz", "-b", "-y"}, caller), 0);
  at = line.readUntil(kMenuPrompt, sender);
  ASSERT_NE(at, std::string::npos) << line.seen.substr(sender);

  const std::string received = readFile(caller + "/VOLTEST.QWK");
  ASSERT_FALSE(received.empty());
  EXPECT_TRUE(received == f.file("door/SENT.QWK")) << "the packet changed on the way";
  std::vector<int> confs = conferencesIn(replies::memberOf(caller + "/VOLTEST.QWK", "MESSAGES.DAT"));
  EXPECT_FALSE(confs.empty());
  EXPECT_EQ(confs, std::vector<int>(confs.size(), 1));
  const int16_t pointerAfter = pointerOf(f.path("rbbs/users/USERS"), "JOHN SMITH");
  EXPECT_NE(pointerAfter, pointerBefore);
  EXPECT_EQ(pointerAfter, textInt(f.file("rbbs/msgs/MESSAGES").substr(0, 8)));

  // The console file has what the caller was sent, byte for byte.
  const std::string console = f.file("console.log");
  EXPECT_TRUE(console.compare(0, screens.size(), screens) == 0) << console.substr(0, 200);

  replies::Reply reply;
  reply.subject = "Over the line";
  reply.lines = {"[sent through socat]"};
  writeFile(caller + "/VOLTEST.REP",
            replies::zipArchive({{"VOLTEST.MSG", replies::replyFile("VOLTEST", {reply})}}));
  line.type("U\r");
  size_t receiver = line.readUntil(kReceiverReady, at);
  ASSERT_NE(receiver, std::string::npos) << line.seen.substr(at);
  ASSERT_EQ(line.transfer({"sz", "-b", "VOLTEST.REP"}, caller), 0);
  at = line.readUntil(kMenuPrompt, receiver);
  ASSERT_NE(at, std::string::npos) << line.seen.substr(receiver);
  EXPECT_NE(f.file("rbbs/msgs/MESSAGES").find("[sent through socat]"), std::string::npos);

  // The caller goes away: the server closes the terminal and ends the door
  // with SIGTERM, in either order; the door's exit sequence is over once
  // the door is gone.
  line.hangUp();
  EXPECT_EQ(server.end(), 0);
  EXPECT_TRUE(gone(doorPid(f), 30s));
  const std::string log = f.log();
  EXPECT_EQ(count(log, "JOHN SMITH exited VOLMAR (tm) DOOR release"), 1u) << log;
  EXPECT_EQ(log.find("+++Error"), std::string::npos) << log;
  EXPECT_EQ(f.file("rbbs/CALLERS").size(), callersBefore.size() + 3 * 64);
}

// Text as a terminal shows it: the colour sequences (ESC [ ... letter) taken
// out.
std::string withoutSequences(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      out += text[i];
      continue;
    }
    for (i += 2; i < text.size() && !(text[i] >= '@' && text[i] <= '~'); ++i) {
    }
  }
  return out;
}

TEST_F(StdioLine, AUtf8CallerThroughSocat) {
  storeChoices(f, "JOHN SMITH", 1);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = stdio\nCHARSET = UTF-8\nCONSOLE = " +
                                           f.path("console.log") + "\nSZ = " + keepingSender(f.root) + "\n");
  const std::string door = doorScript(f);
  Listener server(door);
  ASSERT_GT(server.pid, 0) << "socat did not listen";
  Caller line(server.port);
  ASSERT_GE(line.fd, 0);

  size_t at = reachTheMenu(line);
  ASSERT_NE(at, std::string::npos) << line.seen;

  // Banner and menu are valid UTF-8 and stand for the door's code page 437
  // screens: the title box's shades and blocks, the corners and lines
  // beside the options.
  auto screens = codepage::utf8ToCp437(line.seen);
  ASSERT_TRUE(screens) << "not UTF-8, or characters code page 437 lacks: " << line.seen;
  EXPECT_NE(screens->find("VOLMAR TEST BBS VOLMAR (tm) Mail Door"), std::string::npos);
  for (const char* cp437 : {"\xb0\xb0\xb0\xb0", "\xdb\xdf\xdf\xdf", "\xdc\xdc\xdc", "]\xbf", "]\xc5\xc4\xc4", "\xc4\xd9"})
    EXPECT_NE(screens->find(cp437), std::string::npos) << withoutSequences(line.seen);
  EXPECT_NE(line.seen.find("\u2591\u2591\u2591\u2591"), std::string::npos);

  // Keys: a broken sequence and stray bytes are dropped, a character of
  // three bytes is one key, echoed as it was typed; the unknown command
  // brings the menu back.
  line.type("\xff\xc3\xe2\x96\x91\x80x\r");
  size_t echoed = line.readUntil("x", at);
  ASSERT_NE(echoed, std::string::npos) << line.seen.substr(at);
  EXPECT_EQ(withoutSequences(line.seen.substr(at, echoed - at)), "\u2591x");
  at = line.readUntil(kMenuPrompt, echoed);
  ASSERT_NE(at, std::string::npos) << line.seen.substr(echoed);

  // The download: the packet crosses the same connection untouched.
  line.type("D\r");
  size_t sender = line.readUntil(kSenderReady, at);
  ASSERT_NE(sender, std::string::npos) << line.seen.substr(at);
  const std::string sentBefore = line.seen.substr(0, line.seen.rfind("rz\r", sender));
  ASSERT_EQ(line.transfer({"rz", "-b", "-y"}, caller), 0);
  at = line.readUntil(kMenuPrompt, sender);
  ASSERT_NE(at, std::string::npos) << line.seen.substr(sender);
  const std::string received = readFile(caller + "/VOLTEST.QWK");
  ASSERT_FALSE(received.empty());
  EXPECT_TRUE(received == f.file("door/SENT.QWK")) << "the packet changed on the way";
  // Its files stay code page 437: the QWK line end is the byte 0xE3.
  EXPECT_NE(replies::memberOf(caller + "/VOLTEST.QWK", "MESSAGES.DAT").find('\xe3'), std::string::npos);

  // The console file has what the caller was sent, byte for byte.
  const std::string console = f.file("console.log");
  EXPECT_TRUE(console.compare(0, sentBefore.size(), sentBefore) == 0) << console.substr(0, 200);

  line.type("R\r");
  EXPECT_EQ(server.end(), 0);
  EXPECT_EQ(count(f.log(), "JOHN SMITH exited VOLMAR"), 1u) << f.log();
  EXPECT_EQ(f.log().find("+++Error"), std::string::npos) << f.log();
}

// A caller who hangs up in the middle of a download: while the packet is
// sent its files are the door's account's alone, and once the session has
// ended none of them is left in the work folder.
TEST_F(StdioLine, ADroppedDownloadLeavesNoFilesBehind) {
  storeChoices(f, "JOHN SMITH", 1);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = stdio\n");
  const std::string door = doorScript(f);
  Listener server(door);
  ASSERT_GT(server.pid, 0);
  Caller line(server.port);
  ASSERT_GE(line.fd, 0);
  size_t at = reachTheMenu(line);
  ASSERT_NE(at, std::string::npos) << line.seen;
  line.type("D\r");
  ASSERT_NE(line.readUntil(kSenderReady, at), std::string::npos) << line.seen.substr(at);
  std::set<std::string> made;
  for (const auto& e : std::filesystem::directory_iterator(f.path("door/TMP"))) {
    made.insert(e.path().filename().string());
    EXPECT_EQ(modeOf(e.path().string()) & 077, 0u) << e.path();
  }
  EXPECT_EQ(made.count("MESSAGES.DAT"), 1u);
  EXPECT_EQ(made.count("VOLTEST.QWK"), 1u);
  line.hangUp();
  EXPECT_EQ(server.end(), 0);
  EXPECT_TRUE(gone(doorPid(f), 30s));
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(f.path("door/TMP"))) left.insert(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << *left.begin();
  EXPECT_EQ(f.log().find("---Updated HIGH message pointers"), std::string::npos);
}

// Telnet clients on the raw socat recipe end a line with CR LF or CR NUL,
// some terminals with LF alone: each is one Return, and no command after
// the first is lost to a stray line-end byte.
TEST_F(StdioLine, EveryKindOfLineEndIsOneReturn) {
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = stdio\n");
  const std::string door = doorScript(f);
  for (const std::string& eol : {std::string("\r\n"), std::string("\r\0", 2), std::string("\n")}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r\n" ? "CR LF" : "CR NUL");
    Listener server(door);
    ASSERT_GT(server.pid, 0);
    Caller line(server.port);
    ASSERT_GE(line.fd, 0);
    size_t at = line.readUntil("<press return to continue>");
    ASSERT_NE(at, std::string::npos) << line.seen;
    line.type(eol);
    at = line.readUntil(kMenuPrompt, at);
    ASSERT_NE(at, std::string::npos) << line.seen;
    // Two commands in a row: the expert mode toggle, then R.
    line.type("X" + eol);
    at = line.readUntil("Enter your selection <? for menu>: ", at);
    ASSERT_NE(at, std::string::npos) << line.seen;
    line.type("R" + eol);
    EXPECT_NE(line.readUntil("Returning to VOLMAR TEST BBS...", at), std::string::npos) << line.seen.substr(at);
    EXPECT_EQ(server.end(), 0);
  }
}

// A network caller's terminal of today: its Backspace key (DEL) rubs out,
// its cursor keys are no keys at all, and every clear takes the cursor home.
TEST_F(StdioLine, KeysAndClearsOfANetworkCallersTerminal) {
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = stdio\n");
  Listener server(doorScript(f));
  ASSERT_GT(server.pid, 0);
  Caller line(server.port);
  ASSERT_GE(line.fd, 0);
  size_t at = reachTheMenu(line);
  ASSERT_NE(at, std::string::npos) << line.seen;
  EXPECT_GT(count(line.seen, "\x1b[2J\x1b[H"), 0u);
  EXPECT_EQ(count(line.seen, "\x1b[2J"), count(line.seen, "\x1b[2J\x1b[H"));

  line.type("S\r");
  const char* kSelection = "Enter your selection <return quits";
  at = line.readUntil(kSelection, at);
  ASSERT_NE(at, std::string::npos) << line.seen;
  struct Case {
    const char* what;
    std::string keys;
  } cases[] = {
      {"a typo rubbed out", "PCTECX\x7fH\r"},
      {"cursor and function keys among the letters", "\x1b[DPC\x1b[A\x1bOPTE\x1b[1;5CCH\x1b[3~\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    line.type(c.keys);
    size_t shown = line.readUntil(" conference...", at);
    ASSERT_NE(shown, std::string::npos) << line.seen.substr(at);
    const std::string reply = withoutSequences(line.seen.substr(at, shown - at));
    EXPECT_NE(reply.find("Message scan type for PCTECH conference..."), std::string::npos) << reply;
    EXPECT_EQ(reply.find("does not exist"), std::string::npos) << reply;
    // Out of the selection again: the conference leaves it.
    line.type("R\r");
    at = line.readUntil(kSelection, shown);
    ASSERT_NE(at, std::string::npos) << line.seen.substr(shown);
  }
  EXPECT_EQ(count(line.seen, "\x1b[2J"), count(line.seen, "\x1b[2J\x1b[H"));
  line.type("\rR\r");
  EXPECT_EQ(server.end(), 0);
}

TEST_F(StdioLine, TwoCallersAtOnceThroughTheLauncherKeepApart) {
  if (!onPath("flock")) GTEST_SKIP() << "flock is not installed";
  struct Who {
    const char* account;
    const char* name;
    int conference;
  };
  const Who callers[] = {{"john", "JOHN SMITH", 3}, {"jane", "JANE SYSOP", 4}};
  for (const auto& c : callers) storeChoices(f, c.name, c.conference);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "SZ = " + keepingSender(f.root) + "\n");
  writeFile(f.path("callers.map"),
            "# account:first:last:security:minutes:city\n"
            "john:JOHN:SMITH:50:60:BOSTON, MA\n"
            "jane:JANE:SYSOP:100:60\n");

  std::vector<std::unique_ptr<Listener>> servers;
  std::vector<std::unique_ptr<Caller>> lines;
  std::vector<size_t> at;
  for (const auto& c : callers) {
    std::string launch = script(f.path(std::string("launch-") + c.account),
                                "exec " VOLMAR_SOURCE_DIR "/tools/volmar-line -t " + f.path("door") + " -r " +
                                    f.path("run") + " -m " + f.path("callers.map") + " -a " + c.account +
                                    " -d " VOLMAR_BUILD_DIR "/volmar\n");
    servers.push_back(std::make_unique<Listener>(launch));
    ASSERT_GT(servers.back()->pid, 0);
    lines.push_back(std::make_unique<Caller>(servers.back()->port));
    ASSERT_GE(lines.back()->fd, 0);
    // Each caller is at the banner, and so holds a node, before the next one
    // calls.
    at.push_back(lines.back()->readUntil("<press return to continue>"));
    ASSERT_NE(at.back(), std::string::npos) << lines.back()->seen;
  }
  for (size_t i = 0; i < 2; ++i) {
    const std::string drop = f.file("run/NODE" + std::to_string(i + 1) + "/DORINFO" + std::to_string(i + 1) + ".DEF");
    EXPECT_NE(drop.find(std::string("\r\n") + (i == 0 ? "JOHN\r\nSMITH" : "JANE\r\nSYSOP") + "\r\n"),
              std::string::npos)
        << drop;
    lines[i]->type("\r");
    at[i] = lines[i]->readUntil(kMenuPrompt, at[i]);
    ASSERT_NE(at[i], std::string::npos) << lines[i]->seen;
  }

  // Both download at the same time.
  for (auto& l : lines) l->type("D\r");
  std::vector<std::thread> transfers;
  int status[2] = {-2, -2};
  for (size_t i = 0; i < 2; ++i) {
    std::string folder = caller + "/" + callers[i].account;
    makeDirs(folder);
    transfers.emplace_back([&, i, folder] {
      if (lines[i]->readUntil(kSenderReady, at[i]) != std::string::npos)
        status[i] = lines[i]->transfer({"rz", "-b", "-y"}, folder);
    });
  }
  for (auto& t : transfers) t.join();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(callers[i].name);
    ASSERT_EQ(status[i], 0) << lines[i]->seen.substr(at[i]);
    EXPECT_NE(lines[i]->readUntil(kMenuPrompt, at[i]), std::string::npos);
    const std::string packet = caller + "/" + callers[i].account + "/VOLTEST.QWK";
    EXPECT_TRUE(readFile(packet) == f.file("run/NODE" + std::to_string(i + 1) + "/SENT.QWK"));
    EXPECT_NE(replies::memberOf(packet, "CONTROL.DAT").find(std::string("\r\n") + callers[i].name + "\r\n"),
              std::string::npos);
    std::vector<int> confs = conferencesIn(replies::memberOf(packet, "MESSAGES.DAT"));
    EXPECT_FALSE(confs.empty());
    EXPECT_EQ(confs, std::vector<int>(confs.size(), callers[i].conference));
  }
  for (auto& l : lines) l->type("R\r");
  for (auto& s : servers) EXPECT_EQ(s->end(), 0);
  const std::string log = f.log();
  for (const auto& c : callers) EXPECT_EQ(count(log, std::string(c.name) + " exited VOLMAR"), 1u) << log;
}

// CPU time a process has used, in seconds.
double cpuSeconds(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  // After the command's closing parenthesis: state is field 3; utime and
  // stime are fields 14 and 15.
  std::vector<std::string> fields;
  for (size_t i = at + 2; i < stat.size();) {
    size_t end = stat.find(' ', i);
    if (end == std::string::npos) end = stat.size();
    fields.push_back(stat.substr(i, end - i));
    i = end + 1;
  }
  if (fields.size() < 13) return -1;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}


// Callers who hold the door's output back: with ^S, or by reading nothing.
// The time limit holds all the same; ^S and a flood of input cost no CPU
// while held, and a hang-up still ends the session.
TEST_F(StdioLine, HeldOutputKeepsTheTimeLimitAndCostsNothing) {
  if (!onPath("flock")) GTEST_SKIP() << "flock is not installed";
  struct Who {
    const char* account;
    const char* name;
  };
  const Who callers[] = {{"xoff", "JOHN SMITH"}, {"deaf", "JANE SYSOP"}, {"flood", "BOB JONES"}};
  writeFile(f.path("callers.map"),
            "xoff:JOHN:SMITH:50:1\n"
            "deaf:JANE:SYSOP:100:1\n"
            "flood:BOB:JONES:50:60\n");
  // The door writes its process number where the test finds it.
  script(f.path("door-pid"), "echo $$ > " + f.path("pid-") + "$1\nexec " VOLMAR_BUILD_DIR "/volmar \"$@\"\n");
  // A minute each: the calls end at the next turn of the clock's minute,
  // which must not come before the callers are at the menu.
  while (true) {
    time_t now = time(nullptr);
    if (localtime(&now)->tm_sec < 45) break;
    std::this_thread::sleep_for(200ms);
  }
  std::vector<std::unique_ptr<Listener>> servers;
  std::vector<std::unique_ptr<Caller>> lines;
  std::vector<pid_t> doors;
  for (const auto& c : callers) {
    SCOPED_TRACE(c.account);
    std::string launch = script(f.path(std::string("launch-") + c.account),
                                "exec " VOLMAR_SOURCE_DIR "/tools/volmar-line -t " + f.path("door") + " -r " +
                                    f.path("run") + " -m " + f.path("callers.map") + " -a " + c.account +
                                    " -d " + f.path("door-pid") + "\n");
    servers.push_back(std::make_unique<Listener>(launch));
    ASSERT_GT(servers.back()->pid, 0);
    lines.push_back(std::make_unique<Caller>(servers.back()->port, std::string(c.account) == "deaf" ? 2048 : 0));
    Caller& line = *lines.back();
    ASSERT_GE(line.fd, 0);
    size_t at = line.readUntil("<press return to continue>");
    ASSERT_NE(at, std::string::npos) << line.seen;
    line.type("\r");
    ASSERT_NE(line.readUntil(kMenuPrompt, at), std::string::npos) << line.seen;
    const std::string node = std::to_string(lines.size());
    doors.push_back(static_cast<pid_t>(textInt(f.file("pid-" + node))));
    ASSERT_TRUE(alive(doors.back()));
  }
  // ^S, then a command with output; a caller who stops reading and asks for
  // menu after menu; ^S and 64 KiB of anything but ^Q.
  lines[0]->type("\x13\r");
  ASSERT_TRUE(lines[1]->typeAll(std::string(3000, '\r')));
  std::string flood(1 << 16, '\0');
  for (size_t i = 0; i < flood.size(); ++i) {
    char b = static_cast<char>((i * 131 + 7) % 256);
    flood[i] = b == TermiosSerial::XON ? 'x' : b;
  }
  lines[2]->type("\x13");
  ASSERT_TRUE(lines[2]->typeAll(flood)) << "the door stopped reading its line";

  const double before = cpuSeconds(doors[2]);
  const auto wallBefore = Clock::now();
  std::this_thread::sleep_for(3s);
  const double used = cpuSeconds(doors[2]) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  EXPECT_LT(used, wall / 4) << "the held door spins";
  lines[2]->hangUp();
  EXPECT_EQ(servers[2]->end(), 0);
  EXPECT_TRUE(gone(doors[2], 30s)) << "the held door outlived the hang-up";

  // The time limit ends both held sessions: at the next minute, with a
  // generous guard.
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(callers[i].account);
    EXPECT_TRUE(gone(doors[i], 150s)) << "the held door outlived the caller's time";
    // What was held back never went out: the caller gets what the line
    // buffered, and then the end of the connection.
    const size_t menus = count(lines[i]->seen, kMenuPrompt);
    lines[i]->readUntil("never sent", 0, 30s);
    EXPECT_LT(count(lines[i]->seen, kMenuPrompt), i == 0 ? menus + 1 : 1000u);
    lines[i]->hangUp();
    EXPECT_EQ(servers[i]->end(), 0);
  }
  const std::string log = f.log();
  for (const auto& c : callers) EXPECT_EQ(count(log, std::string(c.name) + " exited VOLMAR"), 1u) << log;
}

// The launcher run with `args`, on a terminal of its own (cooked, or raw
// when `raw`) or with its output on a pipe; what it showed, and its exit
// status. `inChild` runs in the launcher's process before it starts,
// `atStart` in the test's once it has, with the terminal's master side (or
// -1).
struct LauncherRun {
  int status = -2;
  std::string shown;
  termios before{}, after{};  // the terminal's settings, when it had one
};
LauncherRun runLauncher(const std::vector<std::string>& args, bool onTerminal = false, bool raw = false,
                        const std::function<void()>& inChild = {}, const std::function<void(int)>& atStart = {}) {
  LauncherRun r;
  int master = -1, slave = -1, out[2] = {-1, -1};
  if (onTerminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
    if (raw) {
      termios t{};
      tcgetattr(slave, &t);
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
    tcgetattr(slave, &r.before);
  } else if (pipe(out) != 0) {
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (onTerminal) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    } else {
      dup2(out[1], 1);
      dup2(out[1], 2);
    }
    if (inChild) inChild();
    std::vector<char*> argv{const_cast<char*>(VOLMAR_SOURCE_DIR "/tools/volmar-line")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int from = onTerminal ? master : out[0];
  if (!onTerminal) ::close(out[1]);
  if (atStart) atStart(onTerminal ? master : -1);
  for (auto end = Clock::now() + 30s; Clock::now() < end;) {
    struct pollfd p {from, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::read(from, buf, sizeof buf);
      if (n > 0) {
        r.shown.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (!onTerminal) break;
    }
    int status = 0;
    if (onTerminal && waitpid(pid, &status, WNOHANG) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid = -1;
      break;
    }
  }
  if (pid > 0) r.status = waitFor(pid, 30s);
  if (onTerminal) {
    struct pollfd p {master, POLLIN, 0};
    char buf[4096];
    ssize_t n;
    while (poll(&p, 1, 100) > 0 && (n = ::read(master, buf, sizeof buf)) > 0) r.shown.append(buf, static_cast<size_t>(n));
    tcgetattr(slave, &r.after);
    ::close(master);
    ::close(slave);
  } else {
    ::close(out[0]);
  }
  return r;
}

TEST_F(StdioLine, TheLauncherLetsInOnlyAnAccountOfItsMap) {
  writeFile(f.path("callers.map"),
            "john:JOHN:SMITH:50:60\n"
            "nolevel:ANN:LEE::60\n"
            "bell:ANN:LEE\x07:50:60\n"
            // Account names are text: none of the numbers below is 7 or 10.
            "7:SEVEN:CALLER:10:30\n"
            "10:TEN:CALLER:10:30\n"
            // A call lasts 1 to 1440 minutes (the door counts one change of day).
            "big:ANN:LEE:50:2147483648\n"
            "wraps:ANN:LEE:50:99999999999\n"
            "none:ANN:LEE:50:0\n"
            "day:ANN:LEE:50:1441\n");
  struct Case {
    const char* account;
    const char* message;
  } cases[] = {
      {"mallory", "the account mallory may not call this door"},
      {"nolevel", "needs a security level"},
      {"bell", "bad characters"},
      {"007", "the account 007 may not call this door"},
      {"7.0", "the account 7.0 may not call this door"},
      {"1e1", "the account 1e1 may not call this door"},
      {"+10", "the account +10 may not call this door"},
      {"big", "gives the minutes a call may last out of range (1 to 1440)"},
      {"wraps", "out of range"},
      {"none", "out of range"},
      {"day", "out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    LauncherRun r = runLauncher({"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"), "-a",
                                 c.account, "-d", VOLMAR_BUILD_DIR "/volmar"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.shown.find(c.message), std::string::npos) << r.shown;
    EXPECT_FALSE(fileExists(f.path("run/NODE1/DORINFO1.DEF")));
  }
}

// A door in place of the real one that notes its command line and its
// terminal's settings.
std::string notingDoor(const Fixture& f) {
  return script(f.path("noting-door"), "{ echo \"$*\"; stty -a 2>/dev/null; } > " + f.path("door-saw") + "\nexit 0\n");
}

// The map is read as text, with CR LF line ends as with LF; the drop file
// carries what the account's line says.
TEST_F(StdioLine, TheLauncherReadsItsMapAsText) {
  writeFile(f.path("callers.map"),
            "# account:first:last:security:minutes:city\r\n"
            "10:TEN:CALLER:10:30\r\n"
            "7:SEVEN:CALLER:10:30\r\n"
            "crlf:CR:LF:20:0045:TOWN\r\n"
            "day:DAY:LONG:5:1440\r\n");
  struct Case {
    const char* account;
    const char* dropTail;  // the drop file from the caller's first name on
  } cases[] = {
      {"7", "SEVEN\r\nCALLER\r\n\r\n1\r\n10\r\n30\r\n"},
      {"10", "TEN\r\nCALLER\r\n\r\n1\r\n10\r\n30\r\n"},
      {"crlf", "CR\r\nLF\r\nTOWN\r\n1\r\n20\r\n45\r\n"},
      {"day", "DAY\r\nLONG\r\n\r\n1\r\n5\r\n1440\r\n"},
  };
  const std::string door = notingDoor(f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    LauncherRun r = runLauncher(
        {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"), "-a", c.account, "-d", door});
    EXPECT_EQ(r.status, 0) << r.shown;
    const std::string drop = f.file("run/NODE1/DORINFO1.DEF");
    ASSERT_GE(drop.size(), strlen(c.dropTail));
    EXPECT_EQ(drop.substr(drop.size() - strlen(c.dropTail)), c.dropTail);
    EXPECT_EQ(f.file("door-saw").substr(0, 2), "1 ");
  }
}

// Each connection's node folder gets the door folder's own files, afresh,
// and nothing else of the template: a door log or profile file there stays
// where the template's paths name it.
TEST_F(StdioLine, TheLauncherCopiesOnlyTheDoorsOwnFiles) {
  writeFile(f.path("callers.map"), "john:JOHN:SMITH:50:60\n");
  writeFile(f.path("door/VOLMAR.LOG"), std::string(1 << 20, 'l'));
  writeFile(f.path("door/VOLMAR.PRO"), "profiles");
  makeDirs(f.path("door/archive"));
  writeFile(f.path("door/archive/OLD.QWK"), "old");
  const std::string door = notingDoor(f);
  const std::vector<std::string> args = {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"),
                                         "-a", "john", "-d", door};
  ASSERT_EQ(runLauncher(args).status, 0);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(f.path("run/NODE1")))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".lock", "DORINFO1.DEF", "TMP", "VOLMAR.CFG", "VOLMAR.HLP",
                                          "VOLMAR.LST", "epilog", "volmar.ini", "welcome"}));
  EXPECT_EQ(f.file("run/NODE1/VOLMAR.LST"), f.file("door/VOLMAR.LST"));
  // The template changes: its welcome screen goes, its help file and its
  // configuration are now spelt in lower case. The node follows at the
  // next connection.
  std::remove(f.path("door/welcome").c_str());
  const std::string help = f.file("door/VOLMAR.HLP") + "more help\r\n";
  std::remove(f.path("door/VOLMAR.HLP").c_str());
  writeFile(f.path("door/volmar.hlp"), help);
  ASSERT_EQ(::rename(f.path("door/VOLMAR.CFG").c_str(), f.path("door/volmar.cfg").c_str()), 0);
  LauncherRun lower = runLauncher(args);
  ASSERT_EQ(lower.status, 0) << lower.shown;
  EXPECT_FALSE(fileExists(f.path("run/NODE1/welcome")));
  EXPECT_FALSE(fileExists(f.path("run/NODE1/VOLMAR.HLP")));
  EXPECT_EQ(f.file("run/NODE1/volmar.hlp"), help);
  EXPECT_FALSE(fileExists(f.path("run/NODE1/VOLMAR.CFG")));
  EXPECT_NE(f.file("run/NODE1/volmar.cfg").find("\n" + f.path("run/NODE1/") + "\r\n"), std::string::npos);
  // Every copy the door reads may be changed by this account alone, in a
  // run folder of its own and in one its group shares (which may read them).
  for (mode_t runMode : {0700, 02770}) {
    SCOPED_TRACE(runMode);
    ASSERT_EQ(::chmod(f.path("run").c_str(), runMode), 0);
    ASSERT_EQ(runLauncher(args).status, 0);
    for (const char* copy : {"volmar.cfg", "VOLMAR.LST", "volmar.ini", "volmar.hlp", "epilog", "DORINFO1.DEF"})
      EXPECT_EQ(modeOf(f.path("run/NODE1/") + copy) & 07777, runMode == 0700 ? 0600u : 0640u) << copy;
  }
}

// The launcher puts its terminal in raw mode without echo first thing, so
// nothing the caller sends before the door starts is echoed or becomes a
// signal; when it turns the caller away it puts the terminal back and ends
// its message with one line end, on a cooked terminal as on a raw one.
TEST_F(StdioLine, TheLauncherTakesItsTerminalRawAndSpeaksPlainly) {
  writeFile(f.path("callers.map"), "john:JOHN:SMITH:50:60\n");
  const std::string door = notingDoor(f);
  auto args = [&](const char* account) {
    return std::vector<std::string>{"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"),
                                    "-a", account, "-d", door};
  };
  LauncherRun ran = runLauncher(args("john"), true);
  EXPECT_EQ(ran.status, 0) << ran.shown;
  const std::string saw = f.file("door-saw");
  for (const char* mode : {"-icanon", "-echo ", "-isig"}) EXPECT_NE(saw.find(mode), std::string::npos) << mode << saw;

  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw terminal" : "cooked terminal");
    LauncherRun r = runLauncher(args("mallory"), true, raw);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.shown, "volmar-line: the account mallory may not call this door\r\n");
    EXPECT_EQ(r.after.c_lflag, r.before.c_lflag);
    EXPECT_EQ(r.after.c_oflag, r.before.c_oflag);
    EXPECT_EQ(r.after.c_iflag, r.before.c_iflag);
  }

  for (const char* asks : {"--help", "-h"}) {
    LauncherRun help = runLauncher({asks});
    EXPECT_EQ(help.status, 0) << asks;
    EXPECT_EQ(help.shown.rfind("usage: volmar-line -t TEMPLATE -r RUNDIR -m MAPFILE", 0), 0u) << help.shown;
  }
  LauncherRun version = runLauncher({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.shown.rfind("volmar-line " VOLMAR_RELEASE, 0), 0u) << version.shown;
  struct Bad {
    std::vector<std::string> args;
    std::string says;
  } bads[] = {
      {{"-x"}, "unknown option -x"},
      {{"-t"}, "the option -t needs a value"},
      {{"-t", f.path("door")}, "no run folder (-r) given"},
      {{"--versions"}, "unknown option --versions"},
      {{"-t", f.path("door"), "--verbose"}, "unknown option --verbose"},
  };
  for (const Bad& bad : bads) {
    LauncherRun r = runLauncher(bad.args);
    EXPECT_EQ(r.status, 2) << r.shown;
    EXPECT_EQ(r.shown.rfind("volmar-line: " + bad.says + "\n", 0), 0u) << r.shown;
    EXPECT_NE(r.shown.find("\nusage: volmar-line"), std::string::npos) << r.shown;
  }
}

// The character set the launcher chooses for a connection: the map line's,
// else the server's -s, else the caller's locale as sshd passes it, else
// the template's. The door stands in for a program that shows the choice.
TEST_F(StdioLine, TheLauncherChoosesTheCharacterSetOfEachConnection) {
  writeFile(f.path("callers.map"),
            "john:JOHN:SMITH:50:60\n"
            "ann:ANN:LEE:50:60::cp437\n"
            "bob:BOB:RAY:50:60:BOSTON, MA:utf-8\n"
            "eve:EVE:ODD:50:60::latin1\n");
  const std::string shows = script(f.path("shows-charset"), "grep -i '^CHARSET' \"$2/volmar.ini\" | tail -n 1\n");
  const std::string ini = f.file("door/volmar.ini");
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  struct Case {
    const char* why;
    const char* account;
    const char *lcAll, *lcCtype, *lang;  // nullptr: not set
    const char* server;                  // -s, "" for none
    const char* templateSays;            // CHARSET in the template, "" for none
    std::string shown;                   // the node's last CHARSET line, or the launcher's message
    int status;
  } cases[] = {
      {"a UTF-8 locale", "john", nullptr, nullptr, "en_US.UTF-8", "", "", "CHARSET = UTF-8", 0},
      {"LC_CTYPE before LANG", "john", nullptr, "de_DE.utf8", "C", "", "", "CHARSET = UTF-8", 0},
      {"LC_ALL before both", "john", "C", "C.UTF-8", "en_US.UTF-8", "", "", "CHARSET = CP437", 0},
      {"an empty LC_ALL counts as unset", "john", "", nullptr, "C.UTF-8", "", "", "CHARSET = UTF-8", 0},
      {"no locale: the template's", "john", nullptr, nullptr, nullptr, "", "CHARSET = UTF-8", "CHARSET = UTF-8", 0},
      {"no locale, no template setting", "john", nullptr, nullptr, nullptr, "", "", "", 0},
      {"the map line over the locale", "ann", nullptr, nullptr, "C.UTF-8", "", "", "CHARSET = CP437", 0},
      {"the map line after a city", "bob", nullptr, nullptr, nullptr, "CP437", "", "CHARSET = UTF-8", 0},
      {"the server's setting over the locale", "john", nullptr, nullptr, "C.UTF-8", "cp437", "",
       "CHARSET = CP437", 0},
      {"a map line's unknown set", "eve", nullptr, nullptr, nullptr, "", "",
       "the entry of eve in " + f.path("callers.map") + " names the character set latin1: CP437 or UTF-8", 1},
      {"an unknown set for -s", "john", nullptr, nullptr, nullptr, "koi8", "", "-s must be CP437 or UTF-8", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    writeFile(f.path("door/volmar.ini"), ini + (*c.templateSays ? std::string(c.templateSays) + "\n" : ""));
    const char* values[] = {c.lcAll, c.lcCtype, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    std::vector<std::string> args = {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"),
                                     "-a", c.account, "-d", shows};
    if (*c.server) args.insert(args.end(), {"-s", c.server});
    LauncherRun r = runLauncher(args);
    EXPECT_EQ(r.status, c.status) << r.shown;
    std::string shown = r.shown;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    if (c.status == 0) EXPECT_EQ(shown, c.shown);
    else EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

// A folder for programs that stand in for the system's own, put before
// PATH in the launcher's process: `logger` notes what would go to syslog.
std::string standIns(const Fixture& f) {
  makeDirs(f.path("standins"));
  script(f.path("standins/logger"),
         "ulimit -S -f unlimited 2>/dev/null\nprintf '%s\\n' \"$*\" >> " + f.path("syslog") + "\n");
  return f.path("standins");
}
void prependPath(const std::string& folder) {
  const char* path = std::getenv("PATH");
  setenv("PATH", (folder + ":" + (path ? path : "")).c_str(), 1);
}

// ^C and ^\ the caller sends while the launcher starts, before its
// terminal is raw, do not end it: here they arrive while it asks for the
// terminal's settings, the moment before it makes the terminal raw.
TEST_F(StdioLine, TheLauncherHoldsOffInterruptsFromItsFirstInstruction) {
  writeFile(f.path("callers.map"), "john:JOHN:SMITH:50:60\n");
  const std::string door = notingDoor(f);
  const std::string folder = standIns(f);
  char real[4096] = {};
  FILE* which = popen("command -v stty", "r");
  ASSERT_NE(which, nullptr);
  ASSERT_NE(fgets(real, sizeof real, which), nullptr);
  pclose(which);
  std::string realStty = real;
  while (!realStty.empty() && realStty.back() == '\n') realStty.pop_back();
  // Asked for the settings, it waits for a line the test sends after the
  // keys, so the keys reach the terminal while it waits.
  script(folder + "/stty", "if [ \"$1\" = -g ]; then : > " + f.path("asked") + "; read -r line; fi\nexec " +
                               realStty + " \"$@\"\n");
  LauncherRun r = runLauncher(
      {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"), "-a", "john", "-d", door}, true,
      false, [&] { prependPath(folder); },
      [&](int master) {
        for (auto end = Clock::now() + 20s; !fileExists(f.path("asked")) && Clock::now() < end;)
          std::this_thread::sleep_for(10ms);
        (void)!::write(master, "\x03\x1cgo\n", 5);
      });
  EXPECT_TRUE(fileExists(f.path("asked")));
  EXPECT_EQ(r.status, 0) << r.shown;
  EXPECT_TRUE(fileExists(f.path("door-saw"))) << r.shown;
}

// A caller turned away is told why in a short sentence without the sysop's
// folders; the sysop's log gets the whole reason: syslog when standard
// error is the caller's terminal, else standard error. A node that cannot
// be made ready (a full disk, a drop file that cannot be written) is not
// handed to the door.
TEST_F(StdioLine, TheLauncherTellsTheCallerLittleAndTheLogEverything) {
  writeFile(f.path("callers.map"), "john:JOHN:SMITH:50:60\nnolevel:ANN:LEE::60\n");
  const std::string door = notingDoor(f);
  const std::string folder = standIns(f);
  const std::string setup = "volmar-line: this door cannot take calls now; please tell the sysop\r\n";
  const std::string node = "volmar-line: this door cannot take your call now; please call again later\r\n";
  struct Case {
    const char* why;
    const char* account;
    std::function<void()> inChild;
    std::string told, logged;
  } cases[] = {
      {"an account without a line", "mallory", {}, "volmar-line: the account mallory may not call this door\r\n",
       "the account mallory may not call this door (it has no line in " + f.path("callers.map") + ")"},
      {"a line without a level", "nolevel", {}, setup,
       "the entry of nolevel in " + f.path("callers.map") + " needs a security level"},
      {"a full disk", "john",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         rlimit limit{};
         getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 16;
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       node, "cannot prepare node 1 for john: cannot copy " + f.path("door/VOLMAR.LST") + " to " + f.path("run/NODE1")},
      {"a drop file that cannot be written", "john", [&] { makeDirs(f.path("run/NODE1/DORINFO1.DEF/x")); }, node,
       "cannot prepare node 1 for john: cannot write the drop file " + f.path("run/NODE1/DORINFO1.DEF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::remove(f.path("syslog").c_str());
    std::remove(f.path("door-saw").c_str());
    std::filesystem::remove_all(f.path("run"));
    LauncherRun r = runLauncher(
        {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"), "-a", c.account, "-d", door}, true,
        false, [&] {
          prependPath(folder);
          if (c.inChild) c.inChild();
        });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.shown, c.told);
    EXPECT_NE(readFile(f.path("syslog")).find("-t volmar-line -p auth.notice -- " + c.logged), std::string::npos)
        << readFile(f.path("syslog"));
    EXPECT_FALSE(fileExists(f.path("door-saw")));
    // With standard error elsewhere (a server's log), the reason goes there.
    LauncherRun piped = runLauncher(
        {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"), "-a", c.account, "-d", door}, false,
        false, [&] {
          prependPath(folder);
          if (c.inChild) c.inChild();
        });
    EXPECT_NE(piped.shown.find("volmar-line: " + c.logged), std::string::npos) << piped.shown;
  }
}

// The launcher refuses to run from anything another account than its owner
// could change (the template and its files, the map, the door, the
// transfer programs volmar.ini names, and the folders on the way to them),
// naming it in the log; a folder with the sticky bit on the way is no
// fault.
TEST_F(StdioLine, TheLauncherRefusesWhatOthersCouldChange) {
  writeFile(f.path("callers.map"), "john:JOHN:SMITH:50:60\n");
  const std::string door = notingDoor(f);
  makeDirs(f.path("bin"));
  const std::string sz = script(f.path("bin/sz"), "exit 0\n");
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "SZ = " + sz + "\n");
  struct Case {
    const char* path;  // "" for none
    mode_t mode;
    std::string named;  // what the log names, "" when the call goes ahead
  } cases[] = {
      {"", 0, ""},
      {"door/volmar.ini", 0664, f.path("door/volmar.ini") + " can be written by the group"},
      {"door/VOLMAR.HLP", 0646, f.path("door/VOLMAR.HLP") + " can be written by every account"},
      {"door", 0775, f.path("door") + " can be written by the group"},
      {"door", 01777, ""},
      {"callers.map", 0660, f.path("callers.map") + " can be written by the group"},
      {"noting-door", 0775, f.path("noting-door") + " can be written by the group"},
      {"bin/sz", 0757, f.path("bin/sz") + " can be written by every account"},
      {"bin", 0770, f.path("bin") + " can be written by the group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.mode));
    std::remove(f.path("door-saw").c_str());
    mode_t was = 0;
    if (*c.path) {
      was = modeOf(f.path(c.path));
      ASSERT_EQ(::chmod(f.path(c.path).c_str(), c.mode), 0);
    }
    LauncherRun r = runLauncher(
        {"-t", f.path("door"), "-r", f.path("run"), "-m", f.path("callers.map"), "-a", "john", "-d", door});
    if (*c.path) ::chmod(f.path(c.path).c_str(), was);
    if (c.named.empty()) {
      EXPECT_EQ(r.status, 0) << r.shown;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.shown.find("volmar-line: refusing to run the door for john: " + c.named), std::string::npos)
        << r.shown;
    EXPECT_FALSE(fileExists(f.path("door-saw")));
  }
}

// A terminal window in a tmux server of its own, for a caller's interactive
// client.
struct Window {
  std::string socket;
  explicit Window(const std::string& name, const std::string& command) : socket(name) {
    tmux("new-session -d -s caller -x 100 -y 40 '" + command + "'");
  }
  ~Window() { tmux("kill-server"); }
  int tmux(const std::string& args) const {
    return std::system(("tmux -L " + socket + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string screen() const {
    std::string out;
    if (FILE* p = popen(("tmux -L " + socket + " capture-pane -p -t caller 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  bool waitFor(const std::string& text, std::chrono::seconds limit = 30s) const {
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(100ms))
      if (screen().find(text) != std::string::npos) return true;
    return false;
  }
  void keys(const std::string& k) const { tmux("send-keys -t caller " + k); }
};

// A real telnet server and a caller's telnet client that does ZMODEM: the
// caller downloads the packet by dropping to the client's own prompt and
// running its receiver, as a caller would. `launcher` is the launcher as
// the script telnetd runs gives it, `door` the door program; `ready` runs
// once the installation's files are written, before the call.
void downloadThroughTelnet(Fixture& f, const std::string& callerFolder, const std::string& launcher,
                           const std::string& door, const std::function<void()>& ready = {}) {
  // A window shows no blanks at the end of a line.
  const char* kMenuOnScreen = "Enter your selection:";
  storeChoices(f, "JOHN SMITH", 1);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "SZ = " + keepingSender(f.root) + "\n");
  writeFile(f.path("callers.map"), "guest:JOHN:SMITH:50:60:BOSTON, MA\n");
  // telnetd runs its program without arguments of ours: a script holds them.
  std::string launch = script(f.path("guest-line"), "exec " + launcher + " -t " + f.path("door") + " -r " +
                                                        f.path("run") + " -m " + f.path("callers.map") +
                                                        " -a guest -d " + door + "\n");
  if (ready) ready();
  std::string telnetd = onPath("telnetd") ? "telnetd" : "/usr/sbin/telnetd";
  Listener server(telnetd + " -h -E " + launch, true);
  ASSERT_GT(server.pid, 0);
  Window caller(("volmar-telnet-" + std::to_string(getpid()) + "-" + f.root.substr(f.root.rfind('-') + 1)),
                "cd " + callerFolder + " && ztelnet 127.0.0.1 " + std::to_string(server.port));

  ASSERT_TRUE(caller.waitFor("<press return to continue>")) << caller.screen() << f.log();
  caller.keys("Enter");
  ASSERT_TRUE(caller.waitFor(kMenuOnScreen)) << caller.screen();
  caller.keys("D Enter");
  // The door's sender has begun: its first header shows as text.
  ASSERT_TRUE(caller.waitFor("B00000000000000", 60s)) << caller.screen();
  caller.keys("C-@");
  ASSERT_TRUE(caller.waitFor("zssh >")) << caller.screen();
  caller.keys("rz Enter");
  const std::string packet = callerFolder + "/VOLTEST.QWK";
  const std::string sent = f.path("run/NODE1/SENT.QWK");
  bool arrived = false;
  for (auto end = Clock::now() + 120s; !arrived && Clock::now() < end; std::this_thread::sleep_for(200ms))
    arrived = fileExists(sent) && !readFile(sent).empty() && readFile(packet) == readFile(sent);
  ASSERT_TRUE(arrived) << caller.screen();
  std::vector<int> confs = conferencesIn(replies::memberOf(packet, "MESSAGES.DAT"));
  EXPECT_FALSE(confs.empty());
  EXPECT_EQ(confs, std::vector<int>(confs.size(), 1));

  // The door took the transfer as done and is back at its menu, the client
  // back in its session.
  bool updated = false;
  for (auto end = Clock::now() + 60s; !updated && Clock::now() < end; std::this_thread::sleep_for(100ms))
    updated = f.log().find("---Updated HIGH message pointers") != std::string::npos;
  ASSERT_TRUE(updated) << f.log();
  bool menu = false;
  for (auto end = Clock::now() + 30s; !menu && Clock::now() < end; std::this_thread::sleep_for(100ms)) {
    std::string shown = caller.screen();
    menu = shown.find("zssh >") == std::string::npos && shown.find(kMenuOnScreen) != std::string::npos;
  }
  ASSERT_TRUE(menu) << caller.screen();
  caller.keys("R Enter");
  EXPECT_EQ(server.end(60s), 0);
  EXPECT_EQ(count(f.log(), "JOHN SMITH exited VOLMAR"), 1u) << f.log();
  EXPECT_EQ(f.log().find("+++Error"), std::string::npos) << f.log();
}

bool telnetInstalled() {
  for (const char* p : {"telnetd", "ztelnet", "telnet", "tmux"})
    if (!onPath(p) && ::access((std::string("/usr/sbin/") + p).c_str(), X_OK) != 0) return false;
  return true;
}

TEST_F(StdioLine, ADownloadThroughATelnetServerAndClient) {
  if (!telnetInstalled())
    GTEST_SKIP() << "no session through a telnet server and client (Debian packages telnetd, zssh, telnet, tmux)";
  downloadThroughTelnet(f, caller, VOLMAR_SOURCE_DIR "/tools/volmar-line", VOLMAR_BUILD_DIR "/volmar");
}

// A caller with a UTF-8 terminal through the launcher: the locale says
// UTF-8, and the terminal shows the menu's frame as the characters drawn.
TEST_F(StdioLine, AUtf8TerminalThroughTheLauncherShowsTheFrame) {
  if (!onPath("tmux")) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
  writeFile(f.path("callers.map"), "john:JOHN:SMITH:50:60\n");
  std::string launch = script(f.path("launch"), "unset LC_ALL LC_CTYPE\nLANG=C.UTF-8 exec " VOLMAR_SOURCE_DIR
                                                "/tools/volmar-line -t " + f.path("door") + " -r " + f.path("run") +
                                                " -m " + f.path("callers.map") + " -a john -d " VOLMAR_BUILD_DIR
                                                "/volmar\n");
  Window caller(("volmar-utf8-" + std::to_string(getpid()) + "-" + f.root.substr(f.root.rfind('-') + 1)), launch);
  ASSERT_TRUE(caller.waitFor("<press return to continue>")) << caller.screen();
  caller.keys("Enter");
  ASSERT_TRUE(caller.waitFor("Enter your selection:")) << caller.screen();
  const std::string shown = caller.screen();
  for (const char* frame : {"\u2591\u2591\u2588\u2580\u2580\u2580", "\u2588\u2584\u2584\u2584", "]\u2510",
                            "]\u253c\u2500\u2500", "]\u2518  \u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500",
                            "\u2500\u2500\u2518"})
    EXPECT_NE(shown.find(frame), std::string::npos) << frame << "\n" << shown;
  caller.keys("R Enter");
  bool left = false;
  for (auto end = Clock::now() + 30s; !left && Clock::now() < end; std::this_thread::sleep_for(100ms))
    left = count(f.log(), "JOHN SMITH exited VOLMAR") == 1;
  EXPECT_TRUE(left) << f.log();
}

// The door on a terminal the test owns, as a session leader with it as its
// controlling terminal; stdout may be sent elsewhere.
struct DoorOnTerminal {
  int master = -1, slave = -1;
  pid_t pid = -1;
  std::string seen;

  DoorOnTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~DoorOnTerminal() {
    if (pid > 0) waitFor(pid, 1s);
    ::close(master);
    ::close(slave);
  }
  // With `thenFlags`, a shell runs the door and afterwards shows the file
  // status flags of the terminal's descriptor the door was handed.
  void start(const Fixture& f, int out = -1, bool thenFlags = false) {
    std::string name = ptsname(master);
    pid = fork();
    if (pid == 0) {
      setsid();
      int tty = ::open(name.c_str(), O_RDWR);
      dup2(tty, 0);
      dup2(out >= 0 ? out : tty, 1);
      dup2(tty, 2);
      if (chdir(f.root.c_str()) != 0) _exit(126);
      const char* flags = "\"$0\" 1 'door\\'; awk '/^flags/ { print \"flags \" $2 \" end\" }' /proc/self/fdinfo/0";
      if (thenFlags)
        execl("/bin/sh", "sh", "-c", flags, VOLMAR_BUILD_DIR "/volmar", static_cast<char*>(nullptr));
      else
        execl(VOLMAR_BUILD_DIR "/volmar", "volmar", "1", "door\\", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  bool readUntil(const std::string& text, std::chrono::seconds limit = 20s) {
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
      if (seen.find(text) != std::string::npos) return true;
      struct pollfd p {master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
      else std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void type(const std::string& keys) const { (void)!::write(master, keys.data(), keys.size()); }
};

// Throwaway Unix accounts for a test that runs as root: a group and its
// members, each with a group of its own as sshd's users have. Removed again
// on the way out.
struct Accounts {
  std::string group;
  std::vector<std::string> users;
  bool made = false;
  Accounts(const std::string& prefix, int count) {
    group = prefix + "g";
    made = std::system(("groupadd " + group + " 2>/dev/null").c_str()) == 0;
    for (int i = 0; made && i < count; ++i) {
      std::string user = prefix + static_cast<char>('a' + i);
      made = std::system(("useradd -M -N -G " + group + " -s /bin/sh " + user + " 2>/dev/null || useradd -M -G " +
                          group + " -s /bin/sh " + user + " 2>/dev/null").c_str()) == 0;
      if (made) users.push_back(user);
    }
  }
  ~Accounts() {
    for (const auto& u : users) (void)!std::system(("userdel " + u + " 2>/dev/null").c_str());
    (void)!std::system(("groupdel " + group + " 2>/dev/null").c_str());
  }
};


// The telnetd recipe as the README gives it: telnetd runs as root and
// makes the caller's terminal root's, mode 600; the script changes to the
// BBS's account with setpriv. The door uses the terminal it was handed (it
// may not open it by name) and hands it to the sender the same way.
TEST_F(StdioLine, TheTelnetdRecipeWithSetprivAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root runs telnetd and changes to the BBS's account as the recipe does";
  if (!telnetInstalled() || !onPath("setpriv"))
    GTEST_SKIP() << "telnetd, ztelnet, telnet, tmux or setpriv is not installed";
  if (!onPath("useradd")) GTEST_SKIP() << "useradd is not installed";
  Accounts accounts("vmp" + std::to_string(getpid() % 100000), 1);
  ASSERT_TRUE(accounts.made) << "could not make the account";
  const std::string& bbs = accounts.users[0];
  struct passwd* pw = getpwnam(bbs.c_str());
  ASSERT_NE(pw, nullptr);
  const std::string gid = std::to_string(pw->pw_gid);
  makeDirs(f.path("bin"));
  ASSERT_EQ(std::system(("cp " VOLMAR_BUILD_DIR "/volmar " VOLMAR_SOURCE_DIR "/tools/volmar-line " + f.path("bin")).c_str()), 0);
  downloadThroughTelnet(f, caller,
                        "setpriv --reuid=" + bbs + " --regid=" + gid + " --init-groups " + f.path("bin/volmar-line"),
                        f.path("bin/volmar"), [&] {
                          // The BBS's files are its account's; the caller's folder stays root's.
                          ASSERT_EQ(std::system(("chown -R " + bbs + ":" + gid + " " + f.root + " && chown root:root " +
                                                 caller).c_str()),
                                    0);
                        });
}

// Callers with a Unix account each (sshd's Match Group recipe): the first
// account's node folder, lock, copies and console file serve the next
// account too, through the run folder's group; nothing is for the world.
TEST_F(StdioLine, CallersOfTwoUnixAccountsShareTheNodes) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make the two Unix accounts this test runs the launcher as";
  if (!onPath("flock") || !onPath("useradd")) GTEST_SKIP() << "flock or useradd is not installed";
  const std::string closed = closedToOthers(std::filesystem::path(f.root).parent_path());
  if (!closed.empty()) GTEST_SKIP() << closed;
  Accounts accounts("vmt" + std::to_string(getpid() % 100000), 2);
  ASSERT_TRUE(accounts.made) << "could not make the accounts";
  const std::string& group = accounts.group;

  // The programs where the accounts can reach them, and the BBS shared by
  // the group as the README's recipe has it: the group reads everything,
  // the sysop (root here) alone writes the template, the map and the
  // programs, and the group writes the files the door writes and the
  // node and console folders.
  makeDirs(f.path("bin"));
  ASSERT_EQ(std::system(("cp " VOLMAR_BUILD_DIR "/volmar " VOLMAR_SOURCE_DIR "/tools/volmar-line " + f.path("bin")).c_str()), 0);
  writeFile(f.path("callers.map"), accounts.users[0] + ":JOHN:SMITH:50:60\n" + accounts.users[1] + ":JANE:SYSOP:100:60\n");
  const std::string root = f.root;
  ASSERT_EQ(std::system(("cd " + root + " && touch door/VOLMAR.LOG door/VOLMAR.PRO door/VOLMARFP.DAT rbbs/CALLERS" +
                         " && chgrp -R " + group + " . && chmod -R u+rwX,g+rX,g-w,o-rwx . && find . -type d -exec chmod g+s {} +" +
                         " && chmod g+w door/VOLMAR.LOG door/VOLMAR.PRO door/VOLMARFP.DAT rbbs/CALLERS rbbs/msgs/* rbbs/users/*" +
                         " && install -d -m 2770 -g " + group + " run console")
                            .c_str()),
            0);

  auto call = [&](const std::string& user) {
    SCOPED_TRACE(user);
    struct passwd* pw = getpwnam(user.c_str());
    ASSERT_NE(pw, nullptr);
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    DoorOnTerminal t;
    // As sshd does: the caller's terminal is the caller's.
    ASSERT_EQ(fchown(t.slave, uid, gid), 0);
    std::string name = ptsname(t.master);
    t.pid = fork();
    if (t.pid == 0) {
      setsid();
      int tty = ::open(name.c_str(), O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
      if (initgroups(user.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(125);
      umask(022);  // sshd's sessions start with it
      if (chdir("/") != 0) _exit(126);
      execl((root + "/bin/volmar-line").c_str(), "volmar-line", "-t", (root + "/door").c_str(), "-r",
            (root + "/run").c_str(), "-m", (root + "/callers.map").c_str(), "-c", (root + "/console").c_str(), "-d",
            (root + "/bin/volmar").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(t.readUntil("<press return to continue>")) << t.seen;
    t.type("\r");
    ASSERT_TRUE(t.readUntil(kMenuPrompt)) << t.seen;
    t.type("R\r");
    EXPECT_EQ(waitFor(t.pid, 30s), 0) << t.seen;
    t.pid = -1;
  };
  for (const auto& user : {accounts.users[0], accounts.users[1], accounts.users[0]}) call(user);
  const std::string log = f.log();
  EXPECT_EQ(count(log, "JOHN SMITH exited VOLMAR"), 2u) << log;
  EXPECT_EQ(count(log, "JANE SYSOP exited VOLMAR"), 1u) << log;

  // Everything in the node folder and the console folder is the group's,
  // and nothing the world's; every copy the door reads is the last
  // caller's account's, which alone may write it (the group reads it), the
  // rest the group may also write.
  struct group* gr = getgrnam(group.c_str());
  ASSERT_NE(gr, nullptr);
  struct passwd* last = getpwnam(accounts.users[0].c_str());
  ASSERT_NE(last, nullptr);
  for (const std::string& folder : {f.path("run"), f.path("console")}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      SCOPED_TRACE(e.path().string());
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_gid, gr->gr_gid);
      EXPECT_EQ(st.st_mode & 0007, 0u);
      const std::string name = e.path().filename().string();
      const bool copy = name == "VOLMAR.HLP" || name == "VOLMAR.LST" || name == "welcome" || name == "epilog" ||
                        name == "volmar.ini" || name == "VOLMAR.CFG" || name == "DORINFO1.DEF";
      EXPECT_EQ(st.st_mode & 0060, copy ? 0040u : 0060u);
      if (copy) {
        EXPECT_EQ(st.st_uid, last->pw_uid);
      }
    }
  }
  EXPECT_TRUE(fileExists(f.path("console/NODE1.LOG")));
  EXPECT_EQ(modeOf(f.path("run/NODE1")) & 02000, 02000u);
}

TEST_F(StdioLine, StopsWithAMessageWhenItsOwnTerminalCannotBeTheLine) {
  struct Case {
    const char* name;
    bool terminalIn, terminalOut;
    const char* console;  // CONSOLE in volmar.ini, "" for none
    const char* message;
  } cases[] = {
      {"no terminal", false, false, "", "COM1 is STDIO in volmar.ini, but standard input is not a terminal"},
      {"output elsewhere", true, false, "", "standard output is not the terminal on standard input"},
      {"console file unwritable", true, true, "no/such/folder/console.log", "cannot open the console file"},
  };
  const std::string ini = f.file("door/volmar.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(f.path("door/volmar.ini"),
              ini + "COM1 = STDIO\n" + (*c.console ? std::string("CONSOLE = ") + f.path(c.console) + "\n" : ""));
    std::remove(f.path("door/VOLMAR.LOG").c_str());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string shown;
    int status = -2;
    if (c.terminalIn) {
      DoorOnTerminal t;
      t.start(f, c.terminalOut ? -1 : out[1]);
      ::close(out[1]);
      status = waitFor(t.pid, 20s);
      t.pid = -1;
      t.readUntil("\n", 1s);
      shown = t.seen;
    } else {
      pid_t pid = fork();
      if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        if (chdir(f.root.c_str()) != 0) _exit(126);
        execl(VOLMAR_BUILD_DIR "/volmar", "volmar", "1", "door\\", static_cast<char*>(nullptr));
        _exit(127);
      }
      ::close(out[1]);
      status = waitFor(pid, 20s);
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) shown.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(status, 1);
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_FALSE(fileExists(f.path("door/VOLMAR.LOG"))) << "a door that did not start logs nothing";
  }
}

// A server ends a closed connection's program with SIGTERM and closes its
// terminal around the same moment, in either order. A hang-up that comes
// after the SIGTERM, while the exit sequence runs, still counts as the caller
// gone; a SIGTERM with the caller still on the line (the sysop's) writes no
// records.
TEST_F(StdioLine, ASigtermThenTheHangUpStillWritesTheCallersRecords) {
  for (bool hangUp : {true, false}) {
    SCOPED_TRACE(hangUp ? "the terminal closes after the SIGTERM" : "the caller stays");
    writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = STDIO\n");
    const size_t callers = f.file("rbbs/CALLERS").size();
    const size_t exits = count(f.log(), "exited VOLMAR");
    DoorOnTerminal t;
    t.start(f);
    ASSERT_TRUE(t.readUntil("<press return to continue>")) << t.seen;
    t.type("\r");
    ASSERT_TRUE(t.readUntil(kMenuPrompt)) << t.seen;
    kill(t.pid, SIGTERM);
    // The exit sequence has begun (its first step is the log line) before
    // the terminal goes.
    bool leaving = false;
    for (auto end = Clock::now() + 30s; !leaving && Clock::now() < end; std::this_thread::sleep_for(5ms))
      leaving = count(f.log(), "exited VOLMAR") > exits;
    ASSERT_TRUE(leaving) << f.log();
    if (hangUp) {
      ::close(t.master);
      t.master = -1;
    }
    EXPECT_EQ(waitFor(t.pid, 30s), 0);
    t.pid = -1;
    EXPECT_EQ(f.file("rbbs/CALLERS").size(), callers + (hangUp ? 3 * 64 : 0));
  }
}

TEST_F(StdioLine, TheTerminalComesBackAsItWasOnEveryWayOut) {
  enum class Way { Return, Terminate, Failure };
  for (Way way : {Way::Return, Way::Terminate, Way::Failure}) {
    SCOPED_TRACE(static_cast<int>(way));
    writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = STDIO\n");
    std::string list = f.file("door/VOLMAR.LST");
    // The conference list goes missing between the line's opening and its
    // reading: a failure inside the session.
    if (way == Way::Failure) std::remove(f.path("door/VOLMAR.LST").c_str());
    DoorOnTerminal t;
    termios before{};
    ASSERT_EQ(tcgetattr(t.slave, &before), 0);
    t.start(f, -1, way == Way::Return);
    if (way != Way::Failure) {
      ASSERT_TRUE(t.readUntil("<press return to continue>")) << t.seen;
      termios during{};
      ASSERT_EQ(tcgetattr(t.slave, &during), 0);
      EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the line is not raw";
      t.type("\r");
      ASSERT_TRUE(t.readUntil(kMenuPrompt)) << t.seen;
      if (way == Way::Return) t.type("R\r");
      else kill(t.pid, SIGTERM);
    }
    EXPECT_EQ(waitFor(t.pid, 20s), 0);
    t.pid = -1;
    termios after{};
    ASSERT_EQ(tcgetattr(t.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    if (way == Way::Return) {
      // The descriptor the door was handed blocks again, as it did.
      ASSERT_TRUE(t.readUntil(" end", 10s)) << t.seen;
      const size_t at = t.seen.rfind("flags ");
      EXPECT_EQ(std::stol(t.seen.substr(at + 6), nullptr, 8) & O_NONBLOCK, 0) << t.seen.substr(at);
    }
    if (way == Way::Failure) {
      EXPECT_NE(f.log().find("+++Error"), std::string::npos) << f.log();
      writeFile(f.path("door/VOLMAR.LST"), list);
    }
  }
}

}  // namespace
}  // namespace volmar
