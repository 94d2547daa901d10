// How long a full mail download takes against the least any packet builder
// must spend: reading every message file once and zipping the packet files
// with the system's zip (best of three each). Also the download's peak
// resident memory, and how many message-file records a since-last-read scan
// reads when the caller is 20 messages behind.
//
//   bench_packet_bench                       50 x 600, then 50 x 2,000
//   bench_packet_bench conferences messages  one base of that size
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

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
#include "tools/sample/fixture.h"
#include "tools/sample/hostfiles.h"

using namespace volmar;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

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

const std::vector<std::string> kWords = {
    "the",    "modem",  "line",   "files",   "board", "message", "reply",  "door",   "packet", "reader",
    "night",  "thanks", "answer", "sysop",   "baud",  "node",    "call",   "upload", "night",  "question",
    "batch",  "config", "serial", "archive", "ham",   "antenna", "trade",  "sale",   "meeting", "friday",
    "pascal", "basic",  "disk",   "drive",   "video", "mouse",   "printer", "memory", "network", "weekend"};

// A base of `perConference` messages of 1 to 6 text records in each
// conference, most to ALL, some to the caller.
void writeBase(Fixture& f, int conferences, int perConference) {
  std::mt19937 rng(7);
  for (int c = 1; c <= conferences; ++c) {
    std::vector<SampleMessage> messages;
    messages.reserve(static_cast<size_t>(perConference));
    for (int n = 1; n <= perConference; ++n) {
      SampleMessage m;
      m.number = n;
      m.to = rng() % 10 == 0 ? f.s.USERNAME : "ALL";
      m.from = "MARY ANN LEE";
      m.subject = "Message " + std::to_string(n);
      int blocks = 1 + static_cast<int>(rng() % 6);
      m.lines.clear();
      // Lines of words, so the text packs about as well as real mail does.
      for (int i = 0; i < 2 * blocks; ++i) {
        std::string line;
        while (line.size() < 56) line += kWords[rng() % kWords.size()] + " ";
        m.lines.push_back(padRight(line, 63));
      }
      messages.push_back(m);
    }
    writeMessageFile(msgFile(f, c), messages);
  }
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

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// The door's shell, with the time its archiver lines take kept apart.
class TimedShell : public Shell {
 public:
  int run(Session& s, const std::string& commandLine) override {
    auto start = std::chrono::steady_clock::now();
    int level = real.run(s, commandLine);
    if (upperAscii(commandLine.substr(0, 6)) == "PKZIP ") archiving += seconds(start);
    return level;
  }
  DosShell real;
  double archiving = 0;
};

// The packet's files zipped in this process with libzip at deflate level
// `level`, for comparison with the door's archiver form.
double libzipSeconds(const std::string& folder, const std::string& archive, int level) {
  auto start = std::chrono::steady_clock::now();
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return -1;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    zip_source_t* src = zip_source_file(za, entry.path().c_str(), 0, -1);
    zip_int64_t idx = src ? zip_file_add(za, entry.path().filename().c_str(), src, ZIP_FL_ENC_CP437) : -1;
    if (idx < 0) {
      if (src) zip_source_free(src);
      zip_discard(za);
      return -1;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    return -1;
  }
  return seconds(start);
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status;
}

// What one download measured.
struct DownloadRun {
  double seconds = 0;
  double archiving = 0;
  long peakKiB = 0;  // maximum resident set size, as /usr/bin/time -v reports it
};

// One full download in a child process of its own, so its peak memory is
// the download's alone (the parent only wrote the base).
std::optional<DownloadRun> downloadInChild(Fixture& f, TimedShell& shell) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipeFds[0]);
    auto start = std::chrono::steady_clock::now();
    DOWNLOAD(f.s);
    double times[2] = {seconds(start), shell.archiving};
    ssize_t put = ::write(pipeFds[1], times, sizeof times);
    _exit(put == sizeof times ? 0 : 1);
  }
  ::close(pipeFds[1]);
  double times[2] = {0, 0};
  ssize_t got = ::read(pipeFds[0], times, sizeof times);
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      got != sizeof times)
    return std::nullopt;
  return DownloadRun{times[0], times[1], usage.ru_maxrss};
}

int benchBase(int conferences, int perConference) {
  SampleOptions o;
  o.writeHostFiles = false;
  o.conferences.clear();
  for (int c = 1; c <= conferences; ++c) o.conferences.push_back({c, confName(c)});
  Fixture f(o);
  auto timed = std::make_unique<TimedShell>();
  TimedShell& shell = *timed;
  f.s.shell = std::move(timed);
  std::printf("\n== %d conferences of %d messages, all exported\n", conferences, perConference);
  writeBase(f, conferences, perConference);
  writeUsers(f, conferences, 0);
  long long baseBytes = 0;
  for (int c = 1; c <= conferences; ++c) baseBytes += static_cast<long long>(std::filesystem::file_size(msgFile(f, c)));

  // (a) Every message of every conference, in a local session.
  f.s.MAXPERCONF = perConference;
  f.s.MAXTOTAL = conferences * perConference;
  selectAll(f, conferences, "A");
  const std::string packet = f.path("door/TMP/" + f.s.BBSID + ".QWK");
  DownloadRun best;
  long peakKiB = 0;
  for (int i = 0; i < 3; ++i) {
    auto r = downloadInChild(f, shell);
    if (!r || !std::filesystem::exists(packet)) {
      std::fprintf(stderr, "no packet was made\n");
      return 1;
    }
    if (i == 0 || r->seconds < best.seconds) best = *r;
    peakKiB = std::max(peakKiB, r->peakKiB);
  }
  std::printf("packet of %lld bytes from %lld bytes of message files\n",
              static_cast<long long>(std::filesystem::file_size(packet)), baseBytes);

  // (b) The floor: the packet's own files, zipped by the system's zip after
  // every message file has been read once.
  const std::string unpacked = f.path("floor");
  std::filesystem::create_directories(unpacked);
  if (run("unzip -q -o '" + packet + "' -d '" + unpacked + "'") != 0) return 1;
  double floor = 0;
  for (int i = 0; i < 3; ++i) {
    std::filesystem::remove(f.path("floor.zip"));
    auto start = std::chrono::steady_clock::now();
    long long read = 0;
    for (int c = 1; c <= conferences; ++c) read += static_cast<long long>(readAll(msgFile(f, c)).size());
    if (run("cd '" + unpacked + "' && zip -q -r ../floor.zip .") != 0) return 1;
    const double took = seconds(start);
    if (read != baseBytes) std::fprintf(stderr, "read %lld of %lld bytes\n", read, baseBytes);
    if (i == 0 || took < floor) floor = took;
  }

  std::printf("(a) full download:            %8.3f s (the archiver line %.3f s of it)\n", best.seconds,
              best.archiving);
  std::printf("(b) read base + system zip:   %8.3f s\n", floor);
  std::printf("ratio (a)/(b):                %8.2f\n", best.seconds / floor);
  std::printf("download peak memory:         %8.1f MB\n", static_cast<double>(peakKiB) / 1024);
  const double level6 = libzipSeconds(unpacked, f.path("level6.zip"), 6);
  std::printf("libzip at level 6, same files:%8.3f s, %lld bytes (the packet %lld)\n", level6,
              static_cast<long long>(std::filesystem::file_size(f.path("level6.zip"))),
              static_cast<long long>(std::filesystem::file_size(packet)));

  // A since-last-read scan with the pointer 20 messages below the top.
  writeUsers(f, conferences, static_cast<int16_t>(perConference - 20));
  selectAll(f, conferences, "S");
  f.s.MAILFOUND = 0;
  f.s.msgRecordsRead = 0;
  DOWNLOAD(f.s);
  std::printf("since-last-read scan, 20 new: %8.1f records read per conference (%d messages exported)\n",
              static_cast<double>(f.s.msgRecordsRead) / conferences, f.s.TOTALOUT);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const int conferences = std::atoi(argv[1]);
    const int perConference = std::atoi(argv[2]);
    if (conferences >= 1 && conferences <= 256 && perConference >= 21 && perConference <= 9999)
      return benchBase(conferences, perConference);
  } else if (argc == 1) {
    int failed = benchBase(50, 600);
    return failed ? failed : benchBase(50, 2000);
  }
  std::fprintf(stderr, "usage: %s [conferences 1-256 messages 21-9999]\n", argv[0]);
  return 2;
}
