// What a mail download costs against the least any packet builder must
// spend, each figure the best of three and its floor measured in the same
// run:
//   - wall time against reading every message file and deflating
//     MESSAGES.DAT with `pigz -p 4 -7` (the parallel floor);
//   - CPU time of all the door's threads against reading the files and
//     zipping the packet's files with `zip -6` (the single-thread floor);
//   - the packet's size, and MESSAGES.DAT's deflated size against pigz's;
//   - the download's peak resident memory;
//   - the same on two cores only (one deflate thread);
//   - eight nodes downloading at once against one node alone;
//   - the message-file bytes the kernel delivers to a since-last-read scan
//     20 messages behind, against the records of the new messages;
//   - the scale: 200 x 2,000, and one conference of 50,000 messages (the
//     host's four-digit numbers repeat in it; a scan of type A reads it all);
//   - a deflate thread's work per piece: the engine, the walk for the block
//     ends and the CRC, against inflating the piece again and zlib's CRC.
//
//   bench_packet_bench                     every row
//   bench_packet_bench full|twocore|nodes|since|scale|pieces
//   bench_packet_bench conferences messages  one full download of that size
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/platform/deflatewalk.h"
#include "door/platform/streamdeflate.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

using namespace volmar;

namespace {

std::string confName(int number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "CONF%02d", number);
  return number == 1 ? "MAIN" : buf;
}

std::string msgFile(const Fixture& f, int number) {
  return f.path(number == 1 ? "rbbs/msgs/MESSAGES" : "rbbs/msgs/" + confName(number) + "M.DEF");
}
std::string userFile(const Fixture& f, int number) {
  return f.path(number == 1 ? "rbbs/users/USERS" : "rbbs/users/" + confName(number) + "U.DEF");
}

// Words of everyday English and of the boards, most common first: a text
// draws them with falling frequency (rank r about 1/r as often as the
// first, r counted from 3), as real writing does.
const std::vector<std::string> kWords = {
    "the", "to", "and", "a", "i", "you", "of", "it", "is", "that", "in", "for", "have", "on", "but", "with",
    "my", "be", "this", "not", "do", "was", "are", "if", "just", "so", "at", "can", "me", "what", "your",
    "get", "all", "or", "know", "think", "one", "like", "would", "there", "from", "they", "out", "about",
    "will", "up", "any", "when", "an", "some", "had", "time", "no", "we", "been", "board", "how", "use",
    "file", "good", "new", "see", "modem", "thanks", "make", "got", "now", "more", "only", "which", "call",
    "system", "message", "because", "then", "program", "than", "them", "work", "also", "still", "very",
    "really", "right", "going", "did", "could", "way", "line", "other", "need", "want", "way", "even",
    "disk", "version", "last", "first", "try", "off", "too", "week", "sure", "help", "look", "mail", "after",
    "should", "run", "much", "find", "never", "again", "people", "back", "where", "long", "problem", "card",
    "something", "those", "drive", "same", "sysop", "reply", "door", "packet", "reader", "upload", "download",
    "baud", "node", "night", "answer", "question", "batch", "config", "serial", "port", "archive", "ham",
    "antenna", "trade", "sale", "meeting", "friday", "pascal", "basic", "video", "mouse", "printer", "memory",
    "network", "weekend", "software", "hardware", "manual", "install", "setup", "error", "screen", "keyboard",
    "monitor", "color", "prices", "store", "bought", "selling", "number", "phone", "number", "local", "area",
    "code", "source", "compile", "library", "echo", "conference", "users", "caller", "access", "level",
    "ratio", "bytes", "megs", "hard", "floppy", "format", "backup", "tape", "speed", "fast", "slow", "buffer",
    "interrupt", "address", "driver", "patch", "bug", "fixed", "release", "beta", "shareware", "register",
    "copy", "original", "anyone", "everyone", "somebody", "maybe", "probably", "actually", "though", "while",
    "since", "before", "around", "between", "without", "through", "under", "over", "into", "each", "both",
    "few", "many", "most", "another", "such", "own", "old", "big", "small", "great", "little", "best", "better",
    "worse", "easy", "hard", "cheap", "expensive", "working", "broken", "tried", "asked", "said", "told",
    "wrote", "read", "heard", "found", "thought", "seems", "looks", "sounds", "today", "tomorrow", "yesterday",
    "morning", "evening", "month", "year", "club", "radio", "contest", "station", "license", "exam", "car",
    "house", "school", "job", "money", "dollars", "game", "games", "play", "played", "score", "team", "city"};

const std::vector<std::string> kAuthors = {
    "MARY ANN LEE", "TOM BAKER", "JIM ROSS", "SUE PARKER", "BOB WHITE", "KAREN HALL", "DAVE MILLER",
    "LINDA YOUNG", "PAUL GREEN", "NANCY KING", "MIKE SCOTT", "ANN TURNER", "RON HILL", "JOE CARTER",
    "BETH COOK", "GARY WOOD", "PAM BELL", "ED MORGAN", "JUDY PRICE", "STEVE REED"};

// The line a reader adds below a reply; most callers keep one of their own.
const std::vector<std::string> kTaglines = {
    "Why do they call it a hard disk when it is so soft in the head?",
    "Back up my hard drive? I cannot find the reverse switch!",
    "The modem is not slow, it is just thinking about your message.",
    "Press any key to continue, or any other key to quit.",
    "A computer without a modem is like a day without sunshine.",
    "Never test for an error condition you do not know how to handle.",
    "I would rather be calling a board than working.",
    "Windows: just another pane in the glass.",
    "It is not a bug, it is an undocumented feature.",
    "My other computer is a bigger computer.",
    "There is no place like 127.0.0.1 except perhaps this board.",
    "Old programmers never die, they just lose their memory.",
    "Come in, sit down, and read some mail for a while.",
    "Ham radio operators do it with higher frequency.",
    "To err is human, to really foul things up takes a computer.",
    "RAM disk is not an installation procedure."};

// Words wrapped into lines of at most `width` characters, with sentences.
std::vector<std::string> prose(std::mt19937& rng, const std::vector<double>& cumulative, int lineCount,
                               size_t width) {
  std::vector<std::string> lines;
  std::string line;
  bool sentenceStart = true;
  int wordsLeft = 0;
  while (static_cast<int>(lines.size()) < lineCount) {
    if (wordsLeft == 0) wordsLeft = 4 + static_cast<int>(rng() % 12);
    double u = std::uniform_real_distribution<double>(0, cumulative.back())(rng);
    std::string word = kWords[static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), u) -
                                                  cumulative.begin())];
    if (sentenceStart) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    sentenceStart = --wordsLeft == 0;
    if (sentenceStart) word += rng() % 5 == 0 ? "?" : ".";
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return lines;
}

std::string initials(const std::string& name) {
  std::string out(1, name[0]);
  size_t blank = name.rfind(' ');
  if (blank != std::string::npos) out += name[blank + 1];
  return out;
}

// A base of `perConference` messages in each conference, most to ALL, some
// to the caller. The text is written as callers write: sentences of common
// words, replies quoting a few lines of a recent message, a tagline below
// many of them; about 3.5 text records a message.
void writeBase(Fixture& f, int conferences, int perConference) {
  std::mt19937 rng(7);
  std::vector<double> cumulative;
  double sum = 0;
  for (size_t r = 0; r < kWords.size(); ++r) cumulative.push_back(sum += 1.0 / static_cast<double>(r + 3));
  std::vector<std::string> taglineOf;
  for (size_t a = 0; a < kAuthors.size(); ++a)
    taglineOf.push_back(a % 4 == 3 ? "" : kTaglines[rng() % kTaglines.size()]);
  for (int c = 1; c <= conferences; ++c) {
    std::vector<SampleMessage> messages;
    messages.reserve(static_cast<size_t>(perConference));
    for (int n = 1; n <= perConference; ++n) {
      SampleMessage m;
      // Past 9,999 the headers keep the first four digits of the number,
      // as the host writes them; the checkpoint holds the number whole.
      m.number = n;
      m.to = "ALL";
      const size_t author = rng() % kAuthors.size();
      const bool toCaller = rng() % 10 == 0;
      m.from = kAuthors[author];
      m.subject = "Message " + std::to_string(n);
      m.lines.clear();
      const int lineCount = 1 + static_cast<int>(rng() % 7);
      if (!messages.empty() && rng() % 3 != 0) {
        // A reply: a few lines of a recent message, quoted.
        const SampleMessage& earlier = messages[messages.size() - 1 - rng() % std::min<size_t>(messages.size(), 20)];
        m.to = earlier.from;
        m.subject = "Re: " + earlier.subject.substr(0, 20);
        const size_t quote = std::min<size_t>(earlier.lines.size(), 1 + rng() % 3);
        const size_t from = rng() % (earlier.lines.size() - quote + 1);
        for (size_t q = 0; q < quote; ++q)
          if (earlier.lines[from + q].compare(0, 1, " ") != 0)  // not quotes of quotes
            m.lines.push_back(" " + initials(earlier.from) + "> " + earlier.lines[from + q]);
        m.lines.push_back("");
      }
      if (toCaller) m.to = f.s.USERNAME;
      for (std::string& line : prose(rng, cumulative, lineCount, 72)) m.lines.push_back(line);
      if (!taglineOf[author].empty()) {
        m.lines.push_back("");
        m.lines.push_back(" * " + taglineOf[author]);
      }
      messages.push_back(m);
    }
    writeMessageFile(msgFile(f, c), messages);
  }
}

// A base of real text: each message a passage of the licence texts every
// Debian system carries, its lines as they stand there. Text that people
// wrote compresses otherwise than the word lists above.
bool writeRealTextBase(Fixture& f, int conferences, int perConference) {
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) corpus.push_back(line.substr(0, 78));
  }
  if (corpus.size() < 100) return false;
  std::mt19937 rng(11);
  for (int c = 1; c <= conferences; ++c) {
    std::vector<SampleMessage> messages;
    for (int n = 1; n <= perConference; ++n) {
      SampleMessage m;
      m.number = n;
      m.from = kAuthors[rng() % kAuthors.size()];
      m.subject = "Passage " + std::to_string(n);
      m.lines.clear();
      const size_t from = rng() % (corpus.size() - 40), count = 3 + rng() % 25;
      for (size_t i = 0; i < count; ++i) m.lines.push_back(corpus[from + i]);
      messages.push_back(m);
    }
    writeMessageFile(msgFile(f, c), messages);
  }
  return true;
}

void writeUsers(Fixture& f, int conferences, int16_t lastRead) {
  for (int c = 1; c <= conferences; ++c) {
    SampleUser u;
    u.name = f.s.USERNAME;
    u.lastRead = lastRead;
    writeUserFile(userFile(f, c), {u}, 64);
  }
}

void selectAll(Fixture& f, int conferences, const std::string& scanType) {
  f.s.SELCOUNT = 0;
  for (int c = 1; c <= conferences; ++c) {
    f.s.CONFSEL[static_cast<size_t>(c)] = scanType;
    ++f.s.SELCOUNT;
  }
}

long long readBase(const Fixture& f, int conferences) {
  long long read = 0;
  std::vector<char> buf(1 << 20);
  for (int c = 1; c <= conferences; ++c) {
    std::FILE* in = std::fopen(msgFile(f, c).c_str(), "rb");
    if (!in) continue;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;) read += static_cast<long long>(n);
    std::fclose(in);
  }
  return read;
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuSeconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What one run in a child process cost: its wall time, the CPU time of all
// its threads and of the programs it waited for, its peak resident memory,
// and a figure it reports.
struct Cost {
  double wall = 0, cpu = 0;
  long peakKiB = 0;
  double figure = 0;
};

// Runs `work` in child processes, `count` at once (each given its index),
// on the cores `cores` when not empty; the wall time is until the last ends.
template <typename Work>
std::optional<Cost> inChildren(int count, const std::vector<int>& cores, Work work) {
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::pair<pid_t, int>> children;
  for (int i = 0; i < count; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
      ::close(fds[0]);
      if (!cores.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cores) CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
      double figure = work(i);
      _exit(::write(fds[1], &figure, sizeof figure) == sizeof figure ? 0 : 1);
    }
    ::close(fds[1]);
    children.emplace_back(child, fds[0]);
  }
  Cost cost;
  bool ok = true;
  for (auto [child, fd] : children) {
    double figure = 0;
    ok = ::read(fd, &figure, sizeof figure) == sizeof figure && ok;
    ::close(fd);
    int status = 0;
    struct rusage usage {};
    ok = wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    cost.cpu += cpuSeconds(usage);
    cost.peakKiB = std::max(cost.peakKiB, usage.ru_maxrss);
    cost.figure += figure;
  }
  cost.wall = seconds(start);
  if (!ok) return std::nullopt;
  return cost;
}

// The best (least wall time) of three; the peak memory is the highest seen.
template <typename Work>
std::optional<Cost> bestOfThree(int count, const std::vector<int>& cores, Work work) {
  std::optional<Cost> best;
  for (int i = 0; i < 3; ++i) {
    auto c = inChildren(count, cores, work);
    if (!c) return std::nullopt;
    if (!best) best = c;
    long peak = std::max(best->peakKiB, c->peakKiB);
    if (c->wall < best->wall) best->wall = c->wall;
    if (c->cpu < best->cpu) best->cpu = c->cpu;
    best->peakKiB = peak;
  }
  return best;
}

// The local console of a download in a child: what the door shows there is
// dropped, as a sysop's terminal would show it and keep nothing. (The
// fixture's console keeps all it is sent, for tests that read the screen:
// 13 MB at 50 x 8,000, which would count as the download's memory.)
class QuietConsole : public Console {
 public:
  void write(const std::string&) override {}
  int readKey() override { return -1; }
  void close() override {}
};

// A sample installation holding a base of that size, every conference
// selected with `scanType`.
struct Base {
  Base(int conferences, int perConference, const std::string& scanType = "A", int behind = 0,
       bool realText = false)
      : conferences(conferences), perConference(perConference), behind(behind), f(options(conferences)) {
    if (realText) writeRealTextBase(f, conferences, perConference);
    else writeBase(f, conferences, perConference);
    writeUsers(f, conferences, static_cast<int16_t>(behind ? perConference - behind : 0));
    f.s.MAXPERCONF = perConference;
    f.s.MAXTOTAL = conferences * perConference;
    selectAll(f, conferences, scanType);
    for (int c = 1; c <= conferences; ++c) bytes += static_cast<long long>(std::filesystem::file_size(msgFile(f, c)));
    // The children measured start as copies of this process: what writing
    // the base left on the heap must not count as theirs.
    malloc_trim(0);
  }
  static SampleOptions options(int conferences) {
    SampleOptions o;
    o.writeHostFiles = false;
    o.conferences.clear();
    for (int c = 1; c <= conferences; ++c) o.conferences.push_back({c, confName(c)});
    return o;
  }
  std::string packet() const { return f.path("door/TMP/" + f.s.BBSID + ".QWK"); }
  // One download in this (child) process, the caller as far behind as at
  // the start; the figure is the message-file bytes the kernel delivered.
  double download() {
    f.s.console = std::make_unique<QuietConsole>();
    f.console = nullptr;
    if (behind) writeUsers(f, conferences, static_cast<int16_t>(perConference - behind));
    DOWNLOAD(f.s);
    return static_cast<double>(f.s.msgFile.bytesFromKernel());
  }
  int conferences, perConference, behind;
  Fixture f;
  long long bytes = 0;
};

std::string megabytes(long kib) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(kib) / 1024);
  return buf;
}

long long sizeOf(const std::string& path) {
  std::error_code e;
  auto n = std::filesystem::file_size(path, e);
  return e ? -1 : static_cast<long long>(n);
}

// The compressed size of one member of an archive.
long long memberCompressedSize(const std::string& archive, const std::string& name) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!za) return -1;
  zip_stat_t st;
  long long size = zip_stat(za, name.c_str(), ZIP_FL_NOCASE, &st) == 0 ? static_cast<long long>(st.comp_size) : -1;
  zip_discard(za);
  return size;
}

// A full download of a base, all exported, against both floors; with
// `cores`, every run on those cores only.
int benchFull(int conferences, int perConference, const std::vector<int>& cores = {}) {
  std::printf("\n== %d conferences of %d messages, all exported%s\n", conferences, perConference,
              cores.empty() ? "" : (" (on " + std::to_string(cores.size()) + " cores)").c_str());
  Base b(conferences, perConference);
  auto door = bestOfThree(1, cores, [&](int) { return b.download(); });
  // What a child holds of this process's memory before it does anything.
  auto idle = inChildren(1, cores, [&](int) { return 0.0; });
  if (!door || sizeOf(b.packet()) < 0) {
    std::fprintf(stderr, "no packet was made\n");
    return 1;
  }
  const std::string unpacked = b.f.path("floor"), floorZip = b.f.path("floor.zip");
  std::filesystem::create_directories(unpacked);
  if (run("unzip -q -o '" + b.packet() + "' -d '" + unpacked + "'") != 0) return 1;
  const long long base = b.bytes;
  auto single = bestOfThree(1, cores, [&](int) {
    std::filesystem::remove(floorZip);
    double read = static_cast<double>(readBase(b.f, conferences));
    return run("cd '" + unpacked + "' && zip -q -r -6 '" + floorZip + "' .") == 0 && read == base ? 0.0 : 1.0;
  });
  const std::string threads = cores.empty() ? "4" : std::to_string(cores.size());
  auto parallel = bestOfThree(1, cores, [&](int) {
    double read = static_cast<double>(readBase(b.f, conferences));
    return run("pigz -p " + threads + " -7 -c '" + unpacked + "/MESSAGES.DAT' > '" + b.f.path("floor.gz") + "'") ==
                       0 && read == base
               ? 0.0
               : 1.0;
  });
  if (!single || !parallel || single->figure != 0 || parallel->figure != 0) {
    std::fprintf(stderr, "a floor failed (are zip and pigz installed?)\n");
    return 1;
  }
  std::printf("packet of %lld bytes from %lld bytes of message files\n", sizeOf(b.packet()), base);
  std::printf("MESSAGES.DAT deflated:        %lld bytes (pigz -7: %lld bytes, less its gzip frame)\n",
              memberCompressedSize(b.packet(), "MESSAGES.DAT"), sizeOf(b.f.path("floor.gz")) - 18);
  std::printf("(a) full download:            %8.3f s wall %8.3f s CPU\n", door->wall, door->cpu);
  std::printf("(b) read + zip -6:            %8.3f s wall %8.3f s CPU\n", single->wall, single->cpu);
  std::printf("(c) read + pigz -p %s -7:      %8.3f s wall\n", threads.c_str(), parallel->wall);
  std::printf("wall (a)/(c):                 %8.2f\n", door->wall / parallel->wall);
  std::printf("wall (a)/(b):                 %8.2f\n", door->wall / single->wall);
  std::printf("CPU (a)/(b):                  %8.2f\n", door->cpu / single->cpu);
  std::printf("download peak memory:         %s (a child that does nothing: %s)\n", megabytes(door->peakKiB).c_str(),
              idle ? megabytes(idle->peakKiB).c_str() : "?");
  return 0;
}

// Nodes downloading at once, each from a base of its own, against as many
// floors at once (each reading its base and deflating its MESSAGES.DAT with
// pigz -p 4 -7, as for one node alone), and against one node alone.
int benchNodes(const std::vector<int>& counts, int conferences, int perConference) {
  const int most = *std::max_element(counts.begin(), counts.end());
  std::printf("\n== nodes at once, each %d conferences of %d messages\n", conferences, perConference);
  std::vector<std::unique_ptr<Base>> bases;
  for (int n = 0; n < most; ++n) {
    bases.push_back(std::make_unique<Base>(conferences, perConference));
    Base& b = *bases.back();
    if (!inChildren(1, {}, [&](int) { return b.download(); })) return 1;
    if (run("unzip -q -o '" + b.packet() + "' MESSAGES.DAT -d '" + b.f.path("floor") + "'") != 0) return 1;
  }
  auto floorOf = [&](int i) {
    Base& b = *bases[static_cast<size_t>(i)];
    const double read = static_cast<double>(readBase(b.f, b.conferences));
    return run("pigz -p 4 -7 -c '" + b.f.path("floor/MESSAGES.DAT") + "' > '" + b.f.path("floor.gz") + "'") == 0 &&
                   read == static_cast<double>(b.bytes)
               ? 0.0
               : 1.0;
  };
  auto alone = bestOfThree(1, {}, [&](int) { return bases[0]->download(); });
  if (!alone) return 1;
  std::printf("one node alone:               %8.3f s wall %8.3f s CPU\n", alone->wall, alone->cpu);
  for (int nodes : counts) {
    auto together = bestOfThree(nodes, {}, [&](int i) { return bases[static_cast<size_t>(i)]->download(); });
    auto floors = bestOfThree(nodes, {}, floorOf);
    if (!together || !floors || floors->figure != 0) return 1;
    std::printf("%2d nodes at once:             %8.3f s wall %8.3f s CPU; %d floors at once %8.3f s wall\n", nodes,
                together->wall, together->cpu, nodes, floors->wall);
    std::printf("   wall against the floors:   %8.2f   against one node alone: %8.2f\n", together->wall / floors->wall,
                together->wall / alone->wall);
  }
  return 0;
}

// The host packs every message file: the first message goes and the rest
// move up, so no header lies where the door's copy of the chain says.
int packFirstMessage(const Fixture& f, int conferences) {
  for (int c = 1; c <= conferences; ++c) {
    const std::string path = msgFile(f, c);
    std::string bytes = readFile(path);
    const long first = 3 * 128 - 128;  // one node record
    const long records = textInt(bytes.substr(static_cast<size_t>(first) + 116, 4));
    if (records < 1) return 1;
    bytes.erase(static_cast<size_t>(first), static_cast<size_t>(records) * 128);
    const long next = textInt(bytes.substr(74, 7)) - records;
    bytes.replace(74, 7, padRight(" " + std::to_string(next), 7));
    writeFile(path, bytes);
  }
  return 0;
}

// A since-last-read scan 20 messages behind in every conference: with the
// door's copy of each conference's chain, on the first walk without one,
// and after the host packed the files.
int benchSince(int conferences, int perConference) {
  std::printf("\n== since-last-read scan, %d conferences of %d messages, 20 new in each\n", conferences,
              perConference);
  Base b(conferences, perConference, "S", 20);
  // The first download walks every chain and keeps it.
  auto first = inChildren(1, {}, [&](int) { return b.download(); });
  auto scan = bestOfThree(1, {}, [&](int) { return b.download(); });
  if (!first || !scan) return 1;
  // The least a scan can read: the new messages' records (MESSAGES.DAT
  // holds them after its first block) and each conference's checkpoint.
  const std::string unpacked = b.f.path("since");
  std::filesystem::create_directories(unpacked);
  if (run("unzip -q -o '" + b.packet() + "' -d '" + unpacked + "'") != 0) return 1;
  const double minimum =
      static_cast<double>(sizeOf(unpacked + "/MESSAGES.DAT") / 128 - 1) / conferences + 1;
  const double delivered = scan->figure / 128 / conferences;
  std::printf("records the kernel delivered: %8.1f per conference\n", delivered);
  std::printf("minimum (new records + checkpoint): %5.1f per conference\n", minimum);
  std::printf("ratio:                        %8.2f\n", delivered / minimum);
  std::printf("scan: %.3f s wall %.3f s CPU, peak memory %s\n", scan->wall, scan->cpu, megabytes(scan->peakKiB).c_str());
  for (const auto& entry : std::filesystem::directory_iterator(b.f.path("door")))
    if (entry.path().extension() == ".VHX") std::filesystem::remove(entry.path());
  auto cold = inChildren(1, {}, [&](int) { return b.download(); });
  if (packFirstMessage(b.f, conferences) != 0) return 1;
  auto packed = inChildren(1, {}, [&](int) { return b.download(); });
  if (!cold || !packed) return 1;
  std::printf("first walk, no copy kept:     %8.3f s wall %8.3f s CPU, %8.1f records delivered per conference\n",
              cold->wall, cold->cpu, cold->figure / 128 / conferences);
  std::printf("after a pack:                 %8.3f s wall %8.3f s CPU, %8.1f records delivered per conference\n",
              packed->wall, packed->cpu, packed->figure / 128 / conferences);
  return 0;
}

// The engine's levels against the line: MESSAGES.DAT of a download of the
// benchmark's base and of a base of real text, deflated in the threads'
// pieces at each level on one thread (best of three): its size, the CPU it
// takes, and what the member takes on the line at 10 bits a byte (start and
// stop bits) at modem speeds, 8 at 10 Mbit/s. The door's rule for the level
// is made from these figures.
int benchLevels(int conferences, int perConference) {
  const std::vector<std::pair<const char*, long>> lines = {
      {"2,400", 2400}, {"9,600", 9600}, {"33,600", 33600}, {"115,200", 115200}, {"10M", 10000000}};
  for (bool realText : {false, true}) {
    std::printf("\n== deflate levels, MESSAGES.DAT of %d conferences of %d messages%s\n", conferences, perConference,
                realText ? " of real text" : "");
    Base b(conferences, perConference, "A", 0, realText);
    if (!inChildren(1, {}, [&](int) { return b.download(); })) return 1;
    const std::string unpacked = b.f.path("levels");
    std::filesystem::create_directories(unpacked);
    if (run("unzip -q -o '" + b.packet() + "' MESSAGES.DAT -d '" + unpacked + "'") != 0) return 1;
    const std::string text = readFile(unpacked + "/MESSAGES.DAT");
    std::printf("%zu bytes; seconds on the line per level at bit/s:\n", text.size());
    std::printf("level     bytes  ratio   CPU s  s/MiB ");
    for (const auto& [name, bps] : lines) std::printf("%10s", name);
    std::printf("\n");
    const size_t piece = BackgroundDeflate::kPiece;
    for (int level = 6; level <= 12; ++level) {
      libdeflate_compressor* engine = libdeflate_alloc_compressor(level);
      std::string out(libdeflate_deflate_compress_bound(engine, piece), '\0');
      double best = 1e9;
      size_t bytes = 0;
      for (int round = 0; round < 3; ++round) {
        bytes = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < text.size(); at += piece)
          bytes += libdeflate_deflate_compress(engine, text.data() + at, std::min(piece, text.size() - at),
                                               out.data(), out.size());
        best = std::min(best, seconds(start));
      }
      libdeflate_free_compressor(engine);
      std::printf("%5d %9zu %6.3f %7.2f %6.3f ", level, bytes, static_cast<double>(bytes) / text.size(), best,
                  best / (static_cast<double>(text.size()) / (1 << 20)));
      for (const auto& [name, bps] : lines)
        std::printf("%10.1f", static_cast<double>(bytes) * (bps >= 1000000 ? 8 : 10) / static_cast<double>(bps));
      std::printf("\n");
    }
  }
  return 0;
}

// Where a deflate thread's time goes: MESSAGES.DAT of a download cut into
// the pieces the threads take, each deflated by the engine at the door's
// level, walked for its block ends, and its CRC taken; against that, what
// inflating each piece again with zlib (and comparing its bytes) and zlib's
// CRC would cost. One thread, best of three.
int benchPieces(int conferences, int perConference) {
  std::printf("\n== a deflate thread's work per piece, MESSAGES.DAT of %d conferences of %d messages\n", conferences,
              perConference);
  Base b(conferences, perConference);
  if (!inChildren(1, {}, [&](int) { return b.download(); })) return 1;
  const std::string unpacked = b.f.path("pieces");
  std::filesystem::create_directories(unpacked);
  if (run("unzip -q -o '" + b.packet() + "' MESSAGES.DAT -d '" + unpacked + "'") != 0) return 1;
  const std::string text = readFile(unpacked + "/MESSAGES.DAT");
  const size_t piece = BackgroundDeflate::kPiece;
  libdeflate_compressor* engine = libdeflate_alloc_compressor(7);
  std::string out(libdeflate_deflate_compress_bound(engine, piece), '\0'), scratch(64 * 1024, '\0');
  double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
  bool ok = true;
  for (int round = 0; round < 3; ++round) {
    double t[5] = {};
    for (size_t at = 0; at < text.size(); at += piece) {
      const size_t n = std::min(piece, text.size() - at);
      const char* in = text.data() + at;
      auto start = std::chrono::steady_clock::now();
      const size_t made = libdeflate_deflate_compress(engine, in, n, out.data(), out.size());
      t[0] += seconds(start);
      const auto* bytes = reinterpret_cast<const unsigned char*>(out.data());
      start = std::chrono::steady_clock::now();
      DeflateWalk walk;
      ok = walkDeflate(bytes, made, walk) && walk.produced == n && ok;
      t[1] += seconds(start);
      start = std::chrono::steady_clock::now();
      z_stream zs{};
      inflateInit2(&zs, -MAX_WBITS);
      zs.next_in = const_cast<Bytef*>(bytes);
      zs.avail_in = static_cast<uInt>(made);
      size_t checked = 0;
      int r = Z_OK;
      while (r == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(scratch.data());
        zs.avail_out = static_cast<uInt>(scratch.size());
        r = inflate(&zs, Z_BLOCK);
        const size_t got = scratch.size() - zs.avail_out;
        ok = checked + got <= n && std::memcmp(scratch.data(), in + checked, got) == 0 && ok;
        checked += got;
      }
      inflateEnd(&zs);
      ok = r == Z_STREAM_END && checked == n && ok;
      t[2] += seconds(start);
      start = std::chrono::steady_clock::now();
      volatile uint32_t fast = libdeflate_crc32(0, in, n);
      t[3] += seconds(start);
      start = std::chrono::steady_clock::now();
      volatile uint32_t slow = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(in), static_cast<uInt>(n)));
      t[4] += seconds(start);
      ok = fast == slow && ok;
    }
    for (int i = 0; i < 5; ++i) best[i] = std::min(best[i], t[i]);
  }
  libdeflate_free_compressor(engine);
  if (!ok) {
    std::fprintf(stderr, "a piece did not walk or inflate back to its bytes\n");
    return 1;
  }
  std::printf("%zu bytes in pieces of %zu\n", text.size(), piece);
  std::printf("engine, level 7:              %8.4f s\n", best[0]);
  std::printf("walk for the block ends:      %8.4f s\n", best[1]);
  std::printf("(zlib inflate again + compare:%8.4f s)\n", best[2]);
  std::printf("CRC by the engine:            %8.4f s\n", best[3]);
  std::printf("(CRC by zlib:                 %8.4f s)\n", best[4]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  if (argc == 3) {
    const int conferences = std::atoi(argv[1]);
    const int perConference = std::atoi(argv[2]);
    if (conferences >= 1 && conferences <= 256 && perConference >= 21 && perConference <= 100000)
      return benchFull(conferences, perConference);
  } else if (argc == 1 || (argc == 2 && (what == "full" || what == "twocore" || what == "nodes" ||
                                          what == "since" || what == "scale" || what == "pieces" ||
                                          what == "levels"))) {
    int failed = 0;
    if (what.empty() || what == "full") failed |= benchFull(50, 2000);
    if (what.empty() || what == "twocore") failed |= benchFull(50, 2000, {2, 3});
    if (what.empty() || what == "nodes") failed |= benchNodes({4, 8, 16}, 50, 2000);
    if (what.empty() || what == "since") failed |= benchSince(50, 9999);
    if (what.empty() || what == "scale") failed |= benchFull(200, 2000) | benchFull(1, 50000);
    if (what.empty() || what == "pieces") failed |= benchPieces(50, 2000);
    if (what.empty() || what == "levels") failed |= benchLevels(20, 2000);
    return failed;
  }
  std::fprintf(stderr, "usage: %s [full|twocore|nodes|since|scale|pieces|levels | conferences 1-256 messages 21-100000]\n", argv[0]);
  return 2;
}
