// What the node's two runs cost, each on a fresh sample installation with
// two conferences mapped to the hub's:
//   - toss: a hub packet of 10,000 messages (half to each conference) into
//     the host's message files;
//   - scan: 10,000 messages posted on this board (half in each conference)
//     into a reply packet for the hub.
// Each: the wall time and the CPU time (user + system) of the built
// volmar-net, the best of three, and its system calls per message, counted
// by strace over the whole run less those of a run with one message (the
// start-up, the map file and the locks, which every run pays once).
//
//   bench_net_bench [messages [volmar-net]]   default 10,000 and the build's
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "testing/fixture.h"
#include "testing/replies.h"

using namespace volmar;

namespace {

const char* const kMap = "HUB = HUBNET\n10 = MAIN\n11 = PCTECH\n";

SampleOptions options(int localMessages) {
  SampleOptions o;
  o.conferences = {{1, "MAIN"}, {3, "PCTECH"}};
  o.messagesPerConference = std::max(1, localMessages / 2);
  o.writeExtras = false;
  return o;
}

// A hub's mail packet of `count` messages, by turns to hub conferences 10
// and 11, each of a few lines of its own text (so none is a repeat).
std::string hubPacket(const Fixture& f, int count) {
  std::string dat = replies::pad("Produced by the hub", 128);
  for (int i = 0; i < count; ++i) {
    replies::Reply r;
    r.conference = 10 + i % 2;
    r.from = "FAR AWAY " + std::to_string(i % 97);
    r.subject = "Hub message " + std::to_string(i);
    r.numberField = false;
    r.lines.clear();
    for (int l = 0; l < 2 + i % 9; ++l)
      r.lines.push_back("Message " + std::to_string(i) + ", line " + std::to_string(l) +
                        ", written on another board of the network.");
    r.lines.push_back("--- its origin");
    std::string rec = replies::replyRecords(r);
    rec.replace(1, 7, replies::pad(std::to_string(1000 + i), 7));
    dat += rec;
  }
  const std::string path = f.path("HUB.QWK");
  // CONTROL.DAT's fifth line names the board that made the packet.
  const std::string control = "THE HUB\r\nHARBOUR\r\n555-1212\r\nHUB SYSOP\r\n00000,HUBNET\r\n";
  writeFile(path, replies::zipArchive({{"CONTROL.DAT", control}, {"MESSAGES.DAT", dat}}));
  return path;
}

struct Run {
  bool ok = false;
  double wall = 0, cpu = 0;
  std::string out;
};

// Runs `argv` (under strace writing to `trace` when it is not empty) and
// takes its wall time and its CPU time from wait4.
Run run(std::vector<std::string> argv, const std::string& trace) {
  if (!trace.empty()) argv.insert(argv.begin(), {"strace", "-f", "-qq", "-o", trace});
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
  }
  ::close(pipefd[1]);
  Run r;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) std::fprintf(stderr, "failed (status %d): %s\n%s", status, argv[0].c_str(), r.out.c_str());
  return r;
}

// The calls strace saw, by name.
std::map<std::string, long> calls(const std::string& trace) {
  std::map<std::string, long> byCall;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<... ") != std::string::npos || line.find("+++") != std::string::npos ||
        line.find("---") != std::string::npos)
      continue;
    // "PID name(args) = result"
    const size_t name = line.find(' ');
    const size_t paren = line.find('(', name);
    if (name == std::string::npos || paren == std::string::npos) continue;
    ++byCall[line.substr(name + 1, paren - name - 1)];
  }
  return byCall;
}

long total(const std::map<std::string, long>& byCall) {
  long n = 0;
  for (const auto& [name, count] : byCall) n += count;
  return n;
}

// A fresh installation ready for one run of `what` on `messages` messages:
// the command line, and the text its output must hold.
struct Setup {
  std::vector<std::string> argv;
  std::string expect;
};
Setup prepare(const Fixture& f, const std::string& program, const std::string& what, int messages) {
  writeFile(f.path("door/VOLMARNET.CFG"), kMap);
  if (what == "toss")
    return {{program, "--door", f.path("door"), "toss", hubPacket(f, messages)},
            ": " + std::to_string(messages - messages / 2) + " entered"};
  return {{program, "--door", f.path("door"), "scan", f.path("OUT.REP")}, " for HUBNET"};
}

struct Figures {
  bool ok = false;
  double wall = 1e9, cpu = 1e9;
  std::map<std::string, long> byCall;
};

Figures measure(const std::string& program, const std::string& what, int messages, bool traced) {
  Figures fig;
  for (int round = 0; round < (traced ? 1 : 3); ++round) {
    Fixture f(options(what == "scan" ? messages : 2));
    const Setup setup = prepare(f, program, what, messages);
    const std::string trace = traced ? f.path("trace.txt") : "";
    const Run r = run(setup.argv, trace);
    if (!r.ok) return fig;
    if (r.out.find(setup.expect) == std::string::npos) {
      std::fprintf(stderr, "%s did not do the whole work:\n%s", what.c_str(), r.out.c_str());
      return fig;
    }
    fig.wall = std::min(fig.wall, r.wall);
    fig.cpu = std::min(fig.cpu, r.cpu);
    if (traced) fig.byCall = calls(trace);
  }
  fig.ok = true;
  return fig;
}

int bench(const std::string& program, const std::string& what, int messages) {
  const Figures timed = measure(program, what, messages, false);
  const Figures traced = measure(program, what, messages, true);
  const Figures once = measure(program, what, 2, true);
  if (!timed.ok || !traced.ok || !once.ok) return 1;
  const double per = static_cast<double>(total(traced.byCall) - total(once.byCall)) / (messages - 2);
  std::printf("\n== volmar-net %s of %d messages\n", what.c_str(), messages);
  std::printf("wall time:                    %8.3f s\n", timed.wall);
  std::printf("CPU time (user + system):     %8.3f s\n", timed.cpu);
  std::printf("system calls per message:     %8.2f (%ld in all, %ld for a run of 2)\n", per,
              total(traced.byCall), total(once.byCall));
  std::printf("by call, per message:        ");
  for (const auto& [name, n] : traced.byCall) {
    const auto base = once.byCall.find(name);
    const long extra = n - (base == once.byCall.end() ? 0 : base->second);
    if (extra * 50 >= messages) std::printf(" %s %.2f", name.c_str(), static_cast<double>(extra) / (messages - 2));
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (argc > 3 || messages < 10 || messages > 19998) {
    std::fprintf(stderr, "usage: %s [messages 10-19998 [volmar-net]]\n", argv[0]);
    return 2;
  }
  std::string program;
  if (argc > 2) {
    program = argv[2];
  } else {
    // The build puts the benchmarks in bench/ beside the programs.
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 1;
    path[n] = '\0';
    program = std::string(path);
    program = program.substr(0, program.rfind('/'));
    program = program.substr(0, program.rfind('/')) + "/volmar-net";
  }
  int failed = bench(program, "toss", messages);
  failed |= bench(program, "scan", messages);
  return failed;
}
