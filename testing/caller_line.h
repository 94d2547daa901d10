#pragma once
// The caller's end of a line, for tests and benchmarks that run the door's
// transfers for real: a pseudo-terminal pair whose slave stands in for the
// door's serial port, and lrzsz run on the master as the caller's terminal
// program would run it.
#include <sys/types.h>

#include <string>
#include <vector>

namespace volmar {

class CallerLine {
 public:
  // Opens the pair and puts the door's end in raw mode, as the serial kit
  // leaves a port. The slave stays open here for the life of the pair, so the
  // door can let go of its end and take it back without a hang-up.
  CallerLine();
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  const std::string& doorDevice() const { return slavePath_; }
  int callerFd() const { return master_; }

  // Starts an lrzsz program (argv[0] is looked up on PATH) on the caller's
  // end, in `folder`. Unless `drained` is false, its tty flushes are turned
  // into drains: on a pseudo-terminal a flush at exit can throw away the
  // last reply the door's side is waiting for.
  pid_t start(const std::vector<std::string>& argv, const std::string& folder, bool drained = true) const;

  // Waits for a program started here; ends it after `timeoutSeconds`.
  // Returns its exit status (128 + signal when it was killed).
  static int wait(pid_t pid, int timeoutSeconds = 120);

  // Writes raw bytes to the door from the caller's end.
  void send(const std::string& bytes) const;

 private:
  int master_ = -1;
  int slaveHold_ = -1;
  std::string slavePath_;
};

// The preloaded library that drains instead of flushing ("" when missing).
std::string drainShimPath();

// Writes into `folder` a small script that runs `program` (an lrzsz program
// name) with that library preloaded, and returns its path. Tests put it in
// place of the door's own driver when they wait for the caller's program to
// end: lrzsz on the door's end flushes away its closing bytes just as it
// does on the caller's, and the caller's program then waits half a minute
// for them.
std::string drainedProgram(const std::string& folder, const std::string& program);

}  // namespace volmar
