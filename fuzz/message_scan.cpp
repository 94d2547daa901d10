// Fuzz target: the message-file scan of a download. The input's first three
// bytes choose the scan type and the caller's pointer; then come the
// caller's record of the main user file (empty: the sample's), the byte
// 0x1E, and the main conference's message file, checkpoint included. The
// door scans it as the download driver does for one selected conference.
//
// Beyond the harness's rule: the scan changes the host message file only in
// the read stamps of header records (bytes 123-128 of a record), and
// MESSAGES.DAT stays a whole number of blocks. The same scan as a walk from
// header to header, without the fast search, leaves the same files behind.
#include "fuzz/harness.h"
#include "testing/linearwalk.h"

using namespace volmar;

namespace {

std::string scanType(uint8_t choice, uint8_t count) {
  switch (choice % 6) {
    case 0: return "A";
    case 1: return "S";
    case 2: return "AY";
    case 3: return "MS";
    case 4: return std::to_string(1 + count % 999);
    default: return "999";
  }
}

int scanModeOf(const std::string& type) {
  int mode = type == "A" ? 0 : type == "S" ? 1 : type == "AY" ? 2 : type == "MS" ? 3 : 0;
  int n = static_cast<int>(textInt(type));
  return n > 0 ? -n : mode;
}

// Whether the host could have written the file as it stands: the checkpoint
// describes whole messages up to the file's end, and every header of the
// chain reads as one, with numbers that grow. The status byte may be any
// the host copies (a header never holds 0xE3, so not that one). Only on
// such a file must the search find what a walk finds; on a damaged one it
// may find more.
bool hostWritten(const std::string& bytes) {
  check::MessageFileShape shape;
  if (!check::messageFileProblem(bytes, &shape).empty() || bytes.size() % 128 != 0 ||
      static_cast<long>(bytes.size() / 128) != shape.nextRec - 1)
    return false;
  // Digits after any blanks, then blanks only: a field as the host writes it.
  auto hostDecimal = [](const std::string& field) {
    const size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const size_t end = field.find_first_not_of("0123456789", first);
    return end != first && (end == std::string::npos || field.find_first_not_of(' ', end) == std::string::npos);
  };
  long previous = -1;
  for (long rec = shape.nodeRecs + 2; rec < shape.nextRec;) {
    const std::string header = bytes.substr(static_cast<size_t>(rec - 1) * 128, 128);
    const long number = check::decimalField(header.substr(1, 4));
    if (header.find('\xE3') != std::string::npos ||
        !hostDecimal(header.substr(1, 4)) || !hostDecimal(header.substr(116, 4)) || number <= previous)
      return false;
    previous = number;
    rec += check::decimalField(header.substr(116, 4));
  }
  return true;
}

}  // namespace

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  const std::string main = f.file("rbbs/msgs/MESSAGES");
  const std::string other = f.file("rbbs/msgs/PCTECHM.DEF");
  const std::string own = fuzz::callerRecord(f, "rbbs/users/USERS");
  writeSeed(folder, "all", std::string("\0\0\0\x1e", 4) + main);
  writeSeed(folder, "since", std::string("\1\x6a\0\x1e", 4) + main);
  writeSeed(folder, "personal", std::string("\2\0\0", 3) + own + "\x1e" + main);
  writeSeed(folder, "last-5", std::string("\4\4\0\x1e", 4) + other);
  // Message 102's second text block as a line longer than a record that
  // holds 9999 where a header's number stands; the caller has read to 102.
  std::string lookalike = main;
  lookalike.replace(6 * 128, 128, " 9999" + std::string(123, 'x'));
  writeSeed(folder, "long-line", std::string("\1\x66\0\x1e", 4) + lookalike);
  writeSeed(folder, "personal-since", std::string("\3\x32\x01\x1e", 4) + other);
  // Every status byte a header may hold (all but 0xE3), a dozen headers at a
  // time, the first header of each base among them: scans since the last
  // read from nothing and from 106, personal ones and the last five.
  std::string statuses;
  for (int b = 0; b < 256; ++b)
    if (b != 0xE3) statuses += static_cast<char>(b);
  check::MessageFileShape shape;
  check::messageFileProblem(main, &shape);
  for (size_t seed = 0, next = 0; next < statuses.size(); ++seed) {
    std::string base = main;
    for (long rec = shape.nodeRecs + 2; rec < shape.nextRec;) {
      const size_t at = static_cast<size_t>(rec - 1) * 128;
      base[at] = statuses[next++ % statuses.size()];
      rec += check::decimalField(base.substr(at + 116, 4));
    }
    static const char* const choices[] = {"\1\0\0", "\1\x6a\0", "\3\0\0", "\4\4\0"};
    writeSeed(folder, "statuses-" + std::to_string(seed), std::string(choices[seed % 4], 3) + "\x1e" + base);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  auto fixture = fuzz::freshSession();
  Fixture& f = *fixture;
  fuzz::onDriveC(f);
  auto parts = fuzz::splitInput(fuzz::bytes(data + 3, size - 3), 2);
  const std::string& file = parts[1];
  fuzz::replaceUserRecord(f, "rbbs/users/USERS", f.s.USERNAME, parts[0]);
  const std::string type = scanType(data[0], data[1]);
  const int16_t lastRead = static_cast<int16_t>(data[1] | (data[2] << 8));
  bool member = true;
  const walk::Scan scan = [&](Session& session, bool fastSearch) {
    fuzz::runAsDoor(session, [&](Session& s) {
      OPENMESSAGESDAT(s);
      s.TOTALOUT = 0;
      s.SCANREC = 1;
      s.CURMSG = 0, s.WRITINGSHOWN = 0, s.CONFOUT = 0;
      s.FASTDONE = fastSearch ? 0 : 1;
      s.CONFNAME = "MAIN";
      s.SCANANSWER = type;
      s.SCANMODE = scanModeOf(type);
      s.SCANCONF = 1;
      OPENUSERFILE(s);
      if (s.NOTMEMBER || s.CANTREAD) {
        member = false;
        return;
      }
      s.LASTREAD = lastRead;
      GETHIGHMSGNUM(s);
      s.SCANREC += s.NODERECS;
      OPENTHEINDEXFILE(s);
      s.NDXWRITTEN = 0;
      READTHEMESSAGES(s);
    });
  };
  // The scan as the download runs it, then as a walk from header to header
  // on the same bytes: the search may only change how much is read.
  auto [searched, walked] = walk::scanBothWays(f, "rbbs/msgs/MESSAGES", file, scan);
  if (!member) return 0;
  const std::string& after = searched.messageFile;
  if (after.size() < file.size() || after.size() > (file.size() + 127) / 128 * 128)
    fuzz::finding("the scan changed the message file's length");
  for (size_t i = 0; i < file.size(); ++i)
    if (after[i] != file[i] && i % 128 < 122) fuzz::finding("the scan changed byte " + std::to_string(i) + " of the message file");
  if (searched.workFiles["MESSAGES.DAT"].size() % 128 != 0) fuzz::finding("MESSAGES.DAT is not a whole number of blocks");
  if (!hostWritten(file)) return 0;
  if (searched.exported != walked.exported)
    fuzz::finding("the search exported " + std::to_string(searched.exported) + " messages, a walk " +
                  std::to_string(walked.exported));
  if (!searched.sameAs(walked)) fuzz::finding("the search left other files than a walk");
  return 0;
}
