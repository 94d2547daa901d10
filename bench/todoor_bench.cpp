// What a TODOOR.EXT of a million lines costs the node that imports it: the
// offline commands of one reply packet carried out from a file of junk
// lines, of one command written again and again, and of more distinct
// commands than a packet may carry. Reported for each: the time, and the
// bytes the door log and the caller's screen grew by.
//
//   bench_todoor_bench [lines]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "door/core/ops.h"
#include "door/platform/dospath.h"
#include "door/reply/offline_control.h"
#include "testing/fixture.h"

using namespace volmar;

namespace {

struct Shape {
  const char* name;
  std::function<std::string(long)> line;  // the n-th line
};

void run(const Shape& shape, long lines) {
  SampleOptions o;
  o.messagesPerConference = 6;
  o.writeExtras = false;
  Fixture f(o);
  f.s.HOMEDIR = "C:\\DOOR\\";
  f.s.WORKDIR = "C:\\DOOR\\TMP\\";
  std::string text;
  for (long n = 0; n < lines; ++n) text += shape.line(n) + "\r\n";
  writeFile(f.path("door/TMP/TODOOR.EXT"), text);
  const size_t logBefore = f.log().size();
  f.console->output.clear();

  auto start = std::chrono::steady_clock::now();
  ReplyImport state;
  applyOfflineCommands(f.s, state);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  %-34s %8ld lines %9zu bytes   %7.3f s   log +%zu bytes, screen %zu bytes\n", shape.name, lines,
              text.size(), took, f.log().size() - logBefore, f.console->output.size());
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (lines < 1) {
    std::fprintf(stderr, "usage: %s [lines]\n", argv[0]);
    return 2;
  }
  const Shape shapes[] = {
      {"lines the door does not know", [](long n) { return "KEYWORD MODEMS " + std::to_string(n); }},
      {"one command again and again", [](long n) { return n % 2 ? "AREA 4 a" : "AREA 4 D"; }},
      {"more distinct commands than taken", [](long n) { return "RESET 4 " + std::to_string(n); }},
  };
  std::printf("TODOOR.EXT carried out (offline commands of one packet)\n");
  for (const Shape& s : shapes) run(s, lines);
  return 0;
}
