// What the UTF-8 translation of the caller's line costs the screens: the
// main menu (colour on) drawn 1,000 times for a code page 437 caller and for
// a UTF-8 caller, first into the scripted line (the door's own work alone),
// then onto a real pseudo-terminal whose far end a thread reads as fast as
// it can (the work and the writes together). Each figure is the median of
// several rounds, the two sets taking turns.
//
//   bench_charset_bench [menus [rounds]]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/core/ops.h"
#include "door/platform/charset.h"
#include "testing/fixture.h"

using namespace volmar;

namespace {

struct Run {
  double seconds = 0;
  size_t bytesPerMenu = 0;
};

// The far end of a pseudo-terminal, read and thrown away by a thread.
struct Drain {
  int master = -1;
  std::string slave;
  std::atomic<bool> stop{false};
  std::atomic<size_t> bytes{0};
  std::thread reader;

  Drain() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    reader = std::thread([this] {
      char buf[65536];
      while (!stop) {
        struct pollfd p {master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) bytes += static_cast<size_t>(n);
      }
    });
  }
  ~Drain() {
    stop = true;
    reader.join();
    ::close(master);
  }
};

// `expected`: the bytes of one menu, which the far end of a terminal must
// have read before the time is taken.
Run drawMenus(Fixture& f, int menus, Charset set, bool onTerminal, size_t expected = 0) {
  Session& s = f.s;
  std::unique_ptr<Drain> drain;
  std::unique_ptr<SerialKit> line;
  if (onTerminal) {
    drain = std::make_unique<Drain>();
    line = std::make_unique<TermiosSerial>();
  } else {
    line = std::make_unique<ScriptedSerial>();
  }
  auto* scripted = dynamic_cast<ScriptedSerial*>(line.get());
  if (set == Charset::Utf8) line = std::make_unique<Utf8Serial>(std::move(line));
  line->open(onTerminal ? drain->slave : "/dev/ttyS0", 0);
  std::swap(s.serial, line);

  Run r;
  size_t before = drain ? drain->bytes.load() : 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < menus; ++i) {
    WRITEMAINMENU(s);
    if (scripted) {
      if (i == 0) r.bytesPerMenu = scripted->output.size();
      scripted->output.clear();
    }
    f.console->output.clear();
  }
  if (drain) {
    // Done when the far end has read it all.
    s.serial->close();
    while (drain->bytes.load() - before < static_cast<size_t>(menus) * expected)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (drain) r.bytesPerMenu = (drain->bytes.load() - before) / static_cast<size_t>(menus);
  std::swap(s.serial, line);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int menus = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  Fixture f({}, true);
  std::printf("the main menu drawn %d times, median of %d rounds\n", menus, rounds);
  for (bool onTerminal : {false, true}) {
    std::vector<double> times[2];
    size_t bytes[2] = {drawMenus(f, 1, Charset::Cp437, false).bytesPerMenu,
                       drawMenus(f, 1, Charset::Utf8, false).bytesPerMenu};
    for (int round = 0; round < rounds; ++round)
      for (Charset set : {Charset::Cp437, Charset::Utf8}) {
        Run r = drawMenus(f, menus, set, onTerminal, bytes[set == Charset::Utf8]);
        times[set == Charset::Utf8].push_back(r.seconds);
        bytes[set == Charset::Utf8] = r.bytesPerMenu;
      }
    std::printf("%s:\n", onTerminal ? "onto a pseudo-terminal" : "into the scripted line");
    for (Charset set : {Charset::Cp437, Charset::Utf8}) {
      const int i = set == Charset::Utf8;
      const double t = median(times[i]);
      std::printf("  %-6s %6zu bytes per menu  %8.2f ms in all  %7.2f us per menu\n", charsetName(set), bytes[i],
                  1000 * t, 1e6 * t / menus);
    }
  }
  return 0;
}
