// What the check for replies already entered costs per reply: a packet of
// new replies imported into a conference of 2,000 and of 9,999 messages,
// then the same packet again (every reply a repeat), once with the
// fingerprint file in place and once with it deleted before each import
// (the repeats then found among the conference's recent messages). Reported
// per reply: the time of the whole import, and the records of the
// fingerprint file and of the message file the check read.
//
//   bench_repeat_bench [replies... -- messages...]   (default: 100 5000 -- 2000 9999)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/reply/import.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

using namespace volmar;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Lines of 63 characters, `blocks` text records of them.
std::vector<std::string> lines(std::mt19937& rng, int blocks, const std::string& tag) {
  std::vector<std::string> out;
  for (int i = 0; i < 2 * blocks; ++i)
    out.push_back(padRight(tag + " line " + std::to_string(i) + " " + std::to_string(rng() % 100000), 63, '.'));
  return out;
}

// The base: `count` messages of 1 to 6 text records, one in ten by the
// caller, so the caller's own messages are spread through the file.
void writeBase(Fixture& f, int count) {
  std::mt19937 rng(11);
  std::vector<SampleMessage> messages;
  messages.reserve(static_cast<size_t>(count));
  for (int n = 1; n <= count; ++n) {
    SampleMessage m;
    m.number = n;
    m.from = rng() % 10 == 0 ? f.s.USERNAME : "MARY ANN LEE";
    m.to = "ALL";
    m.subject = "Message " + std::to_string(n);
    m.lines = lines(rng, 1 + static_cast<int>(rng() % 6), "base " + std::to_string(n));
    messages.push_back(m);
  }
  writeMessageFile(f.path("rbbs/msgs/PCTECHM.DEF"), messages);
}

// A reply file of `count` replies to conference 3, 1 to 6 text blocks each.
std::string replyFile(const Fixture& f, int count, const std::string& tag) {
  std::mt19937 rng(5);
  std::string out = padRight(f.s.BBSID, 128);
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (const auto& l : lines(rng, 1 + static_cast<int>(rng() % 6), tag + " reply " + std::to_string(i)))
      text += l + "\xE3";
    text.resize((text.size() + 127) / 128 * 128, ' ');
    std::string h(128, ' ');
    h.replace(1, 1, "3");
    h.replace(8, 8, "05-18-93");
    h.replace(16, 5, "20:15");
    h.replace(21, 3, "ALL");
    h.replace(46, 10, "JOHN SMITH");
    h.replace(71, 25, padRight(tag + " reply " + std::to_string(i), 25));
    h.replace(116, 6, padRight(std::to_string(1 + text.size() / 128), 6));
    h[122] = '\xE1';
    h[123] = 3;
    h[124] = 0;
    out += h + text;
  }
  return out;
}

struct ImportRun {
  double seconds = 0;
  long storeRecords = 0, hostRecords = 0;
  int entered = 0, skipped = 0;
};

ImportRun import(Fixture& f, const std::string& replies, bool withoutStore) {
  if (withoutStore) std::remove(f.path("door/VOLMARFP.DAT").c_str());
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), replies);
  f.console->output.clear();
  f.serial->output.clear();
  f.s.IMPORTED = 0;
  auto start = std::chrono::steady_clock::now();
  ReplyImport state;
  writeNewMessages(f.s, state);
  ImportRun r;
  r.seconds = seconds(start);
  r.storeRecords = state.repeats.storeRecordsRead;
  r.hostRecords = state.repeats.hostRecordsRead;
  r.entered = f.s.IMPORTED;
  r.skipped = state.repeats.skipped;
  return r;
}

void printRun(const char* what, const ImportRun& r) {
  const int replies = r.entered + r.skipped;
  std::printf("  %-34s %5d entered %5d skipped  %6.2f fingerprint records  %7.2f message records"
              "  %7.3f ms per reply\n",
              what, r.entered, r.skipped, static_cast<double>(r.storeRecords) / replies,
              static_cast<double>(r.hostRecords) / replies, 1000 * r.seconds / replies);
}

void bench(int replies, int messages) {
  SampleOptions o;
  o.messagesPerConference = 6;
  o.writeExtras = false;
  Fixture f(o);
  f.s.HOMEDIR = "C:\\DOOR\\";
  f.s.WORKDIR = "C:\\DOOR\\TMP\\";
  writeBase(f, messages);
  std::printf("\n== a conference of %d messages, a packet of %d replies\n", messages, replies);
  const std::string first = replyFile(f, replies, "one"), second = replyFile(f, replies, "two");
  printRun("new, fingerprint file present:", import(f, first, false));
  printRun("repeated, fingerprint file present:", import(f, first, false));
  printRun("new, fingerprint file gone:", import(f, second, true));
  printRun("repeated, fingerprint file gone:", import(f, second, true));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> replies, sizes;
  bool afterDashes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      afterDashes = true;
      continue;
    }
    (afterDashes ? sizes : replies).push_back(std::atoi(argv[i]));
  }
  if (replies.empty()) replies = {100, 5000};
  if (sizes.empty()) sizes = {2000, 9999};
  for (int r : replies)
    if (r < 1 || r > 9999) {
      std::fprintf(stderr, "usage: %s [replies 1-9999... -- messages 600-9999...]\n", argv[0]);
      return 2;
    }
  for (int n : sizes)
    if (n < 600 || n > 9999) {
      std::fprintf(stderr, "usage: %s [replies 1-9999... -- messages 600-9999...]\n", argv[0]);
      return 2;
    }
  for (int n : sizes)
    for (int r : replies) bench(r, n);
  return 0;
}
