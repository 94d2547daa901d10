/*
 * Runs programs on the master side of a pseudo-terminal while another process opens the slave by
 * its path. The constructor sets up the pair, start() forks a child with the master as its
 * standard input and output, and wait() then reaps the pid that start() returned. The drain
 * library reaches a program through LD_PRELOAD, set either in the child's environment or by a
 * generated script.
 */
#include "testing/caller_line.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace volmar {

std::string drainShimPath() {
#ifdef VOLMAR_DRAIN_SHIM
  struct stat st {};
  if (::stat(VOLMAR_DRAIN_SHIM, &st) == 0) return VOLMAR_DRAIN_SHIM;
#endif
  return "";
}

std::string drainedProgram(const std::string& folder, const std::string& program) {
  ::mkdir(folder.c_str(), 0755);
  std::string path = folder + "/" + program;
  std::string shim = drainShimPath();
  std::string script = "#!/bin/sh\n";
  if (!shim.empty()) script += "LD_PRELOAD='" + shim + "'\nexport LD_PRELOAD\n";
  // exec keeps the script's pid, so signals and the exit status are the program's own; "$@" keeps
  // arguments with blanks whole.
  script += "exec " + program + " \"$@\"\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd < 0 || ::write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size()))
    throw std::runtime_error("cannot write " + path);
  ::close(fd);
  return path;
}

CallerLine::CallerLine() {
  char name[256] = {};
  if (openpty(&master_, &slaveHold_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  slavePath_ = name;
  // The dup2 copies made in start() don't inherit this flag, so the child's 0 and 1 survive
  // execvp.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slaveHold_, F_SETFD, FD_CLOEXEC);
  struct termios t {};
  tcgetattr(slaveHold_, &t);
  // Without raw mode the terminal would echo bytes and translate line ends, corrupting binary
  // data.
  cfmakeraw(&t);
  tcsetattr(slaveHold_, TCSANOW, &t);
}

CallerLine::~CallerLine() {
  if (master_ >= 0) ::close(master_);
  if (slaveHold_ >= 0) ::close(slaveHold_);
}

pid_t CallerLine::start(const std::vector<std::string>& argv, const std::string& folder, bool drained) const {
  std::string shim = drained ? drainShimPath() : "";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (dup2(master_, 0) < 0 || dup2(master_, 1) < 0) _exit(127);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    close_range(3, ~0U, 0);
    // Set after the fork, so the parent's own environment stays unchanged.
    if (!shim.empty()) setenv("LD_PRELOAD", shim.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int CallerLine::wait(pid_t pid, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // Exit code 3 returns 3; death by SIGTERM (15) returns 143.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so no zombie remains.
      waitpid(pid, &status, 0);
      return 128 + SIGKILL;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void CallerLine::send(const std::string& bytes) const {
  size_t put = 0;
  while (put < bytes.size()) {
    // A write may take only part of the bytes; the next pass resumes after them.
    ssize_t n = ::write(master_, bytes.data() + put, bytes.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to the line failed");
    }
    put += static_cast<size_t>(n);
  }
}

}  // namespace volmar
