// What entering a reply packet costs the system: the system calls of the
// import (the door's WRITENEWMESSAGES on a packet of replies already
// unpacked), counted by strace in a child process between two marks, per
// reply and by call, against the 3 calls per reply that appending its
// records and rewriting the checkpoint take at the least. The replies go
// to one conference, or by turns to three (the worst a reader can order
// them). The line and the console are the test platform's, so the calls
// are the door's own file work.
//
//   bench_import_bench [replies]     default 1,000
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

using namespace volmar;

namespace {

const char* kStartMark = "/volmar-import-bench-start";
const char* kEndMark = "/volmar-import-bench-end";

SampleOptions options() {
  SampleOptions o;
  o.messagesPerConference = 2000;
  o.writeExtras = false;
  return o;
}

// A reply file of `count` replies of 1 to 6 text blocks, to the
// conferences `conferences` by turns.
std::string replyFile(const Fixture& f, int count, const std::vector<int>& conferences) {
  std::mt19937 rng(5);
  std::string out = padRight(f.s.BBSID, 128);
  for (int i = 0; i < count; ++i) {
    const int conference = conferences[static_cast<size_t>(i) % conferences.size()];
    std::string text;
    const int lines = 2 * (1 + static_cast<int>(rng() % 6));
    for (int l = 0; l < lines; ++l)
      text += padRight("reply " + std::to_string(i) + " line " + std::to_string(l) + " " + std::to_string(rng()), 63,
                       '.') +
              "\xE3";
    text.resize((text.size() + 127) / 128 * 128, ' ');
    std::string h(128, ' ');
    h.replace(1, 3, padRight(std::to_string(conference), 3));
    h.replace(8, 8, "05-18-93");
    h.replace(16, 5, "20:15");
    h.replace(21, 3, "ALL");
    h.replace(46, 10, "JOHN SMITH");
    h.replace(71, 25, padRight("Reply " + std::to_string(i), 25));
    h.replace(116, 6, padRight(std::to_string(1 + text.size() / 128), 6));
    h[122] = '\xE1';
    h[123] = static_cast<char>(conference);
    h[124] = 0;
    out += h + text;
  }
  return out;
}

// The child: the import alone, between the two marks strace will see.
int child(const std::string& root) {
  Fixture f(root, options());
  f.s.HOMEDIR = "C:\\DOOR\\";
  f.s.WORKDIR = "C:\\DOOR\\TMP\\";
  f.s.IMPORTED = 0;
  (void)::access(kStartMark, F_OK);
  WRITENEWMESSAGES(f.s);
  (void)::access(kEndMark, F_OK);
  std::printf("%d\n", f.s.IMPORTED);
  return 0;
}

struct Count {
  long calls = 0;
  int entered = 0;
  std::map<std::string, long> byCall;
  double seconds = 0;
};

bool measure(const std::string& self, int replies, const std::vector<int>& conferences, Count& out) {
  Fixture f(options());
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), replyFile(f, replies, conferences));
  const std::string trace = f.path("trace.txt"), entered = f.path("entered.txt");
  auto start = std::chrono::steady_clock::now();
  const std::string command = "strace -f -qq -o '" + trace + "' '" + self + "' --child '" + f.root + "' > '" + entered + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s (is strace installed?)\n", command.c_str());
    return false;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(trace);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find(kStartMark) != std::string::npos) {
      inside = true;
      continue;
    }
    if (line.find(kEndMark) != std::string::npos) break;
    if (!inside || line.find("<... ") != std::string::npos || line.find("+++") != std::string::npos ||
        line.find("---") != std::string::npos)
      continue;
    // "PID name(args) = result"
    size_t name = line.find(' ');
    size_t paren = line.find('(', name);
    if (name == std::string::npos || paren == std::string::npos) continue;
    ++out.calls;
    ++out.byCall[line.substr(name + 1, paren - name - 1)];
  }
  std::ifstream count(entered);
  count >> out.entered;
  return true;
}

int bench(const std::string& self, int replies, const std::vector<int>& conferences, const char* what) {
  Count c;
  if (!measure(self, replies, conferences, c)) return 1;
  if (c.entered != replies) {
    std::fprintf(stderr, "%d of %d replies entered\n", c.entered, replies);
    return 1;
  }
  std::printf("\n== %d replies %s\n", replies, what);
  std::printf("system calls per reply:       %8.1f (the least: 3)\n", static_cast<double>(c.calls) / replies);
  std::printf("by call, per reply:          ");
  for (const auto& [name, n] : c.byCall)
    if (n * 20 >= replies) std::printf(" %s %.1f", name.c_str(), static_cast<double>(n) / replies);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return child(argv[2]);
  const int replies = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (argc > 2 || replies < 1 || replies > 5000) {
    std::fprintf(stderr, "usage: %s [replies 1-5000]\n", argv[0]);
    return 2;
  }
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  char path[4096];
  ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
  if (n <= 0) return 1;
  path[n] = '\0';
  int failed = bench(path, replies, {3}, "to one conference");
  failed |= bench(path, replies, {3, 4, 7}, "to three conferences by turns");
  return failed;
}
