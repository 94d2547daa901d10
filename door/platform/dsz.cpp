// The protocol driver form: "DSZ port P speed S <option> FILE".
//
// The door never speaks a transfer protocol itself. It hands the caller's
// line to the matching lrzsz program (the line as its stdin and stdout) and
// keeps that program's exit status as the errorlevel the batch file tests.
#include "door/platform/dsz.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "door/platform/dospath.h"
#include "door/platform/signals.h"

namespace volmar {

namespace {

// Seconds between the polite request to stop and the forced end: lrzsz can
// stay stuck in write() on a line that no longer drains.
constexpr int kKillGraceSeconds = 5;

// How long a receiver may go on after the file it was writing is closed
// complete. What is left then is the protocol's closing exchange, a few
// dozen bytes each way (about two seconds at 300 bps). The ZMODEM receiver
// then waits three times ten seconds for the sender's last "OO", which a
// sender on a pseudo-terminal often throws away with its own tty flush as it
// exits; the transfer is over by then, so the driver ends the receiver
// instead of keeping the caller waiting.
constexpr int kClosingGraceSeconds = 3;

struct DszCommand {
  char port = 0;
  bool send = false;
  std::string program;           // key into Settings::programs: "sz", "rb", ...
  std::vector<std::string> args; // after the program name
  std::string file;              // as the door wrote it (a DOS path)
};

// Splits the command line; false when it is not a form we carry out.
bool parseDsz(const std::string& line, DszCommand& out) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || upperAscii(word) != "DSZ") return false;
  std::string portText;
  std::string option;
  while (in >> word) {
    std::string key = lowerAscii(word);
    if (key == "port") {
      if (!(in >> portText)) return false;
    } else if (key == "speed") {
      std::string ignored;  // the line speed is the kit's, not the driver's
      if (!(in >> ignored)) return false;
    } else {
      option = key;
      break;
    }
  }
  if (portText.size() != 1 || option.size() != 2) return false;
  out.port = upperAscii(portText)[0];

  // Whatever follows the option (and "-g") is the file; DOS names hold no
  // blanks, but a host folder might.
  std::string rest;
  std::getline(in, rest);
  rest = trimLeft(trimRight(rest));
  // sb has no option for YMODEM-G: it streams by itself when the receiver
  // asks for G.
  if (option == "sb" && (rest == "-g" || rest.rfind("-g ", 0) == 0)) rest = trimLeft(rest.substr(2));
  if (rest.empty()) return false;
  out.file = rest;

  if (option == "sx" || option == "sb" || option == "sz") {
    out.send = true;
    out.program = option;
    out.args = {"-b"};
  } else if (option == "rx") {
    out.program = option;
    out.args = {"-b", "-c"};  // XMODEM carries no name: the door's is used
  } else if (option == "rb" || option == "rz") {
    out.program = option;
    // -y: replace a file of the same name; -R: the sender's name may make
    // neither a folder nor a hidden file (absolute names and ".." are
    // refused in any case).
    out.args = {"-b", "-y", "-R"};
  } else {
    return false;
  }
  return true;
}

std::string folderOf(const std::string& hostFile) {
  size_t slash = hostFile.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostFile.substr(0, slash);
}

std::string baseOf(const std::string& hostFile) {
  size_t slash = hostFile.rfind('/');
  return slash == std::string::npos ? hostFile : hostFile.substr(slash + 1);
}

// Keeps the transfer program from throwing away the last bytes it sent: as
// it ends, lrzsz drains its terminal and then flushes it both ways, and on a
// pseudo-terminal (whose drain waits for nothing) that flush takes back what
// the far end has not read yet, the ZMODEM sender's closing "OO" among it;
// the caller's receiver then waits for it and takes the door's next screen
// for noise. A flush of the terminal's output therefore does nothing in the
// program (nor in what it starts); its input flushes stay as they are. Where
// the filter cannot be set up the program runs without it.
void keepOutputFlushesOff() {
#if defined(__x86_64__)
  constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
  constexpr uint32_t arch = AUDIT_ARCH_I386;
#elif defined(__arm__)
  constexpr uint32_t arch = AUDIT_ARCH_ARM;
#elif defined(__riscv) && __riscv_xlen == 64
  constexpr uint32_t arch = AUDIT_ARCH_RISCV64;
#else
  return;
#endif
  // The low 32 bits of an argument: the request number and the queue.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint32_t low = 0;
#else
  constexpr uint32_t low = 4;
#endif
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1]) + low),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TCFLSH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2]) + low),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TCIFLUSH, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // Not carried out, and reported as done.
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
  };
  struct sock_fprog program {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

// The line the program gets as its standard input and output: the door's
// own descriptor of it when the door holds one (the line then never goes
// unheld while it changes hands), standard input for the door's own
// terminal, else the device opened again.
struct LineForProgram {
  int fd = -1;  // held by the door
  bool stdio = false;
  std::string device;
};

[[noreturn]] void childRun(const LineForProgram& line, const std::string& folder, const std::string& program,
                           const std::vector<std::string>& args, pid_t parent) {
  // A transfer must not outlive the door that started it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  // A session of its own, so the watchdog can end the program and whatever
  // it starts (a wrapper script and its sender) as one process group. Being
  // without a controlling terminal also keeps job control out of the way:
  // when the line is the door's own terminal, a background group there
  // would be stopped (SIGTTIN/SIGTTOU) on its first read or mode change.
  setsid();
  signal(SIGPIPE, SIG_DFL);
  // Above the standard descriptors, so that putting it on 0 and 1 never
  // meets itself there.
  int fd = -1;
  if (line.fd >= 0) fd = fcntl(line.fd, F_DUPFD, 3);
  else if (line.stdio) fd = fcntl(0, F_DUPFD, 3);
  else fd = ::open(line.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) _exit(127);
  // The flag is shared with every other descriptor of the line, and lrzsz
  // fails at once on a non-blocking line (the door sets it again when it
  // takes the line back).
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (dup2(fd, 0) < 0 || dup2(fd, 1) < 0) _exit(127);
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  if (chdir(folder.c_str()) != 0) _exit(127);
  close_range(3, ~0U, 0);
  keepOutputFlushesOff();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  _exit(127);
}

// Signals the transfer program's process group; the program itself while
// it has not yet made the group (right after the fork).
void signalGroup(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0 && errno == ESRCH) kill(pid, sig);
}

bool groupAlive(pid_t pid) { return kill(-pid, 0) == 0; }

// What a wrapper started and left behind is ended too: once the program
// has returned, nothing of the transfer may stay on the line.
void endStragglers(pid_t pid) {
  using clock = std::chrono::steady_clock;
  if (!groupAlive(pid)) return;
  signalGroup(pid, SIGTERM);
  auto deadline = clock::now() + std::chrono::seconds(kKillGraceSeconds);
  while (groupAlive(pid) && clock::now() < deadline) {
    struct timespec ts {0, 20 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  if (groupAlive(pid)) signalGroup(pid, SIGKILL);
}

// Watches the receive folder: tells when a file written there has been
// closed, and no file is opened or written there since. A batch goes on to
// its next file with an open, and the receiver keeps a file's first 32 KB in
// its own buffer: until that is written, the open is the only sign that the
// receiver is at work again.
class ReceiveWatch {
 public:
  explicit ReceiveWatch(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_OPEN) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ReceiveWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReceiveWatch(const ReceiveWatch&) = delete;
  ReceiveWatch& operator=(const ReceiveWatch&) = delete;
  int fd() const { return fd_; }

  // Reads the events that wait: `closedComplete` turns true when a file
  // written to was closed, and false again when a file is opened or written
  // to after it (or events were lost). Returns true when the events read end
  // with such a close, so that the grace counts from the latest one.
  bool take(bool& closedComplete) {
    bool closedNow = false;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return closedNow && closedComplete;
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        p += sizeof(struct inotify_event) + e->len;
        if (e->mask & IN_Q_OVERFLOW) {
          closedComplete = false;
          continue;
        }
        // The folder itself being read (a listing) is no file at work.
        if (e->len == 0 || (e->mask & IN_ISDIR)) continue;
        if (e->mask & IN_CLOSE_WRITE) {
          closedComplete = true;
          closedNow = true;
        } else if (e->mask & (IN_MODIFY | IN_OPEN)) {
          closedComplete = false;
        }
      }
    }
  }

 private:
  int fd_ = -1;
};

// Waits for the child, ending its process group when the deadline passes.
// Returns the errorlevel; `overran` tells whether the watchdog had to step
// in. With a receive watch, a receiver still running kClosingGraceSeconds
// after its file was closed is ended and counts as a success.
int waitBounded(pid_t pid, long limitSeconds, ReceiveWatch* watch, bool& overran) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::seconds(limitSeconds);
  bool termSent = false;
  bool fileClosed = false;
  bool closingCut = false;
  clock::time_point closedAt{};
  overran = false;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  auto finish = [&](int level) {
    if (pidfd >= 0) ::close(pidfd);
    endStragglers(pid);
    return level;
  };
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (closingCut) return finish(0);
      if (WIFEXITED(status)) return finish(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return finish(128 + WTERMSIG(status));
      return finish(1);
    }
    if (r < 0 && errno != EINTR) return finish(1);
    auto now = clock::now();
    if (watch && watch->fd() >= 0 && !termSent && !closingCut) {
      if (watch->take(fileClosed)) closedAt = now;
      if (fileClosed && now >= closedAt + std::chrono::seconds(kClosingGraceSeconds)) {
        // Only the closing courtesy is outstanding: nothing to tidy, and a
        // polite stop would send the receiver's cancel to the caller.
        signalGroup(pid, SIGKILL);
        closingCut = true;
        continue;
      }
    }
    // A hang-up or termination signal ends the session: the transfer is
    // stopped like one that ran out of time (the signal interrupts the wait
    // below), so that the exit sequence runs now and not when the protocol
    // program gives up by itself, minutes later.
    if (pendingSignal() != 0 && !termSent) deadline = now;
    if (now >= deadline) {
      overran = true;
      if (!termSent) {
        signalGroup(pid, SIGTERM);
        termSent = true;
        deadline = now + std::chrono::seconds(kKillGraceSeconds);
      } else {
        signalGroup(pid, SIGKILL);
        deadline = now + std::chrono::hours(1);  // only the reaping is left
      }
      continue;
    }
    auto until = deadline;
    if (fileClosed && !closingCut) until = std::min(until, closedAt + std::chrono::seconds(kClosingGraceSeconds));
    long ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    int wait = static_cast<int>(std::min(ms, 60000L));
    if (pidfd >= 0) {
      struct pollfd p[2] = {{pidfd, POLLIN, 0}, {watch ? watch->fd() : -1, POLLIN, 0}};
      poll(p, 2, wait);
    } else {
      struct timespec ts {0, 20 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
}

}  // namespace

int runDsz(const TransferContext& ctx, const std::string& commandLine) {
  DszCommand cmd;
  if (!parseDsz(commandLine, cmd)) return 1;
  // Port 0 is a local session: there is no line to transfer over.
  if (cmd.port == '0') return 1;
  auto dev = ctx.comDevices.find(cmd.port);
  if (dev == ctx.comDevices.end() || dev->second.empty()) return 1;
  auto prog = ctx.programs.find(cmd.program);
  if (prog == ctx.programs.end() || prog->second.empty()) return 1;

  long limit = ctx.secondsLeft ? ctx.secondsLeft() : 0;
  if (ctx.limitSeconds > 0) limit = std::min(limit, ctx.limitSeconds);
  if (limit <= 0) return 1;  // the caller's time is used up

  std::string target = hostPath(ctx.drives, cmd.file, !cmd.send);
  // The program runs in the packet's folder: a target relative to the
  // door's current folder (a door folder given as "door\") must not be
  // taken relative to that folder again.
  if (!target.empty() && target[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) target = std::string(cwd) + "/" + target;
  }
  std::string folder = folderOf(target);
  std::vector<std::string> args = cmd.args;
  if (cmd.send) {
    args.push_back(target);
  } else {
    // An old packet of the same name goes first: rb fails on an existing
    // file, and a failed receive must not leave yesterday's packet looking
    // like today's.
    ::unlink(target.c_str());
    if (cmd.program == "rx") args.push_back(baseOf(target));
  }

  // Set up before the program starts, so that no close is missed.
  std::unique_ptr<ReceiveWatch> watch;
  if (!cmd.send) watch = std::make_unique<ReceiveWatch>(folder);

  LineForProgram line;
  if (ctx.serial && ctx.serial->device() == dev->second) line.fd = ctx.serial->heldLine();
  line.stdio = dev->second == kStdioLine;
  line.device = dev->second;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) childRun(line, folder, prog->second, args, parent);
  bool overran = false;
  int level = waitBounded(pid, limit, watch.get(), overran);
  if (overran && level == 0) level = 1;
  return level;
}

}  // namespace volmar
