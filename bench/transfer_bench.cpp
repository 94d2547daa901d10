// A ZMODEM download of a mail packet of several MB over a pseudo-terminal,
// through the door's protocol driver form, against lrzsz's sz and rz run bare
// over the same kind of line in the same run. Prints both times and their
// ratio (the door's overhead: watchdog, line hand-over, the shell).
//
//   bench_transfer_bench [megabytes] [rounds]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "door/core/doorlog.h"
#include "door/core/paths.h"
#include "testing/caller_line.h"
#include "testing/fixture.h"

using namespace volmar;

namespace {

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The caller's program keeps waiting for the sender's last bytes after the
// file is whole; once the sender is done it has nothing more to give.
bool received(pid_t caller, const std::string& file, const std::string& packet) {
  kill(caller, SIGTERM);
  CallerLine::wait(caller, 10);
  return readFile(file) == packet;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 8;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;

  SampleOptions options;
  options.messagesPerConference = 1;
  Fixture f(options, true);
  f.s.clock = std::make_unique<SystemClock>();
  DateTime now = f.s.clock->now();
  f.s.STARTDATE = dateText4(now);
  f.s.STARTMIN = now.hour * 60 + now.minute;
  f.s.MINLEFT = 600;

  std::string packet(static_cast<size_t>(megabytes) * 1024 * 1024, '\0');
  std::mt19937 gen(3);
  for (auto& c : packet) c = static_cast<char>(gen() & 0xFF);
  std::string work = hostPath(f.s, f.s.WORKDIR);
  while (work.size() > 1 && work.back() == '/') work.pop_back();
  const std::string source = work + "/VOLTEST.QWK";
  writeFile(source, packet);
  const std::string caller = f.path("caller");
  makeDirs(caller);
  const std::string arrived = caller + "/VOLTEST.QWK";

  std::vector<double> door, bare;
  bool intact = true;
  for (int round = 0; round < rounds; ++round) {
    {
      CallerLine line;
      f.s.settings.comDevices['1'] = line.doorDevice();
      std::remove(arrived.c_str());
      pid_t rz = line.start({"rz", "-b", "-y"}, caller);
      auto t0 = std::chrono::steady_clock::now();
      int level = runShell(f.s, "DSZ port 1 speed 115200 sz " + f.s.WORKDIR + "VOLTEST.QWK");
      auto t1 = std::chrono::steady_clock::now();
      door.push_back(seconds(t0, t1));
      intact = received(rz, arrived, packet) && level == 0 && intact;
    }
    {
      CallerLine line;
      std::remove(arrived.c_str());
      pid_t rz = line.start({"rz", "-b", "-y"}, caller);
      auto t0 = std::chrono::steady_clock::now();
      pid_t sz = fork();
      if (sz == 0) {
        int fd = ::open(line.doorDevice().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0) _exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execlp("sz", "sz", "-b", source.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      waitpid(sz, &status, 0);
      auto t1 = std::chrono::steady_clock::now();
      bare.push_back(seconds(t0, t1));
      intact = received(rz, arrived, packet) && WIFEXITED(status) && WEXITSTATUS(status) == 0 && intact;
    }
  }

  double d = median(door), b = median(bare);
  std::printf("ZMODEM, %ld MB over a pseudo-terminal, median of %d rounds\n", megabytes, rounds);
  std::printf("  door (DSZ form):   %.3f s  (%.1f MB/s)\n", d, static_cast<double>(megabytes) / d);
  std::printf("  bare sz | rz:      %.3f s  (%.1f MB/s)\n", b, static_cast<double>(megabytes) / b);
  std::printf("  ratio door / bare: %.3f  (target <= 1.2)\n", d / b);
  std::printf("  packet arrived intact every time: %s\n", intact ? "yes" : "NO");
  return intact ? 0 : 1;
}
