// What the check for replies already entered costs per reply, against the
// size of the conference: a packet of new replies imported into a
// conference of 2,000 and of 20,000 messages, then the same packet again
// (every reply a repeat). Reported per reply: bytes of the fingerprint file
// and records of the message file that the check read, and the time of the
// whole import. For comparison, what finding the last 500 messages from the
// checkpoint would read before comparing a single one: the fast search's
// records and one header per message from there to the end.
//
//   bench_repeat_bench [replies [messages...]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "tools/sample/fixture.h"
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
std::string replyFile(const Fixture& f, int count) {
  std::mt19937 rng(5);
  std::string out = padRight(f.s.BBSID, 128);
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (const auto& l : lines(rng, 1 + static_cast<int>(rng() % 6), "reply " + std::to_string(i))) text += l + "\xE3";
    text.resize((text.size() + 127) / 128 * 128, ' ');
    std::string h(128, ' ');
    h.replace(1, 1, "3");
    h.replace(8, 8, "05-18-93");
    h.replace(16, 5, "20:15");
    h.replace(21, 3, "ALL");
    h.replace(46, 10, "JOHN SMITH");
    h.replace(71, 25, padRight("Reply " + std::to_string(i), 25));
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
  long storeBytes = 0, hostRecords = 0;
  int entered = 0, skipped = 0;
};

ImportRun import(Fixture& f, const std::string& replies) {
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), replies);
  f.console->output.clear();
  f.serial->output.clear();
  f.s.IMPORTED = 0;
  auto start = std::chrono::steady_clock::now();
  WRITENEWMESSAGES(f.s);
  ImportRun r;
  r.seconds = seconds(start);
  r.storeBytes = f.s.repeats.storeBytesRead;
  r.hostRecords = f.s.repeats.hostRecordsRead;
  r.entered = f.s.IMPORTED;
  r.skipped = f.s.repeats.skipped;
  return r;
}

// Records read to reach the last `recent` messages from the checkpoint with
// the fast search, then one header each from there to the end.
void lastMessagesCost(Fixture& f, int recent, long* searchRecords, long* headers) {
  Session& s = f.s;
  s.CONFNAME = "PCTECH";
  OPENMSGFILE(s);
  CHECKPOINT(s);
  s.SCANFROM = s.HIGHMSG - recent;
  s.msgRecordsRead = 0;
  int rec = FASTSEARCH(s);
  *searchRecords = s.msgRecordsRead;
  *headers = 0;
  while (rec > 0 && rec < s.NEXTREC) {
    std::string h = s.msgFile.read(rec);
    ++*headers;
    long count = textInt(h.substr(116, 4));
    if (count < 1) break;
    rec += static_cast<int>(count);
  }
  s.msgFile.close();
}

void printRun(const char* what, const ImportRun& r) {
  const int replies = r.entered + r.skipped;
  std::printf("  %-26s %4d entered %4d skipped   %7.1f fingerprint bytes  %6.2f message records"
              "  %7.3f ms per reply\n",
              what, r.entered, r.skipped, static_cast<double>(r.storeBytes) / replies,
              static_cast<double>(r.hostRecords) / replies, 1000 * r.seconds / replies);
}

int bench(int replies, int messages) {
  SampleOptions o;
  o.messagesPerConference = 6;
  o.writeExtras = false;
  Fixture f(o);
  f.s.HOMEDIR = "C:\\DOOR\\";
  f.s.WORKDIR = "C:\\DOOR\\TMP\\";
  writeBase(f, messages);
  const std::string packet = replyFile(f, replies);
  std::printf("\n== a conference of %d messages, a packet of %d replies\n", messages, replies);
  printRun("new replies:", import(f, packet));
  printRun("the same packet again:", import(f, packet));
  long search = 0, headers = 0;
  lastMessagesCost(f, 500, &search, &headers);
  std::printf("  for comparison, the last 500 messages from the checkpoint: %ld records of the fast search"
              " + %ld headers%s\n",
              search, headers, headers == 0 ? " (none found: numbers past 9999 do not fit the header)" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int replies = argc > 1 ? std::atoi(argv[1]) : 100;
  if (replies < 1 || replies > 5000) {
    std::fprintf(stderr, "usage: %s [replies 1-5000 [messages...]]\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 20000};
  for (int n : sizes)
    if (n < 600 || bench(replies, n) != 0) return 1;
  return 0;
}
