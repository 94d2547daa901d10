// The sample installation's host files, read back through the door's own
// lookup and checkpoint: what the demo and the later tests rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/text.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

SampleOptions hostOnly() {
  SampleOptions o;
  o.writeExtras = false;
  return o;
}

TEST(SampleHost, TheCallerInEachConference) {
  Fixture f(hostOnly());
  for (const auto& c : f.options.conferences) {
    f.s.CONFNAME = c.name;
    GETHIGHMSGNUM(f.s);
    const int high = f.s.HIGHMSG;
    OPENUSERFILE(f.s);
    const bool member = c.name != "PRIVATE";
    EXPECT_EQ(f.s.NOTMEMBER, member ? 0 : 1) << c.name;
    // The writer gives the caller userSecLevel - 5 in SYSOP, 5 by default against the 10 required,
    // and his own level of 50 elsewhere.
    EXPECT_EQ(f.s.CANTREAD, c.name == "SYSOP" ? 1 : 0) << c.name;
    if (!member) continue;
    EXPECT_EQ(f.s.USERFOUND, 1) << c.name;
    // New mail since the last read, and some already read.
    EXPECT_GT(f.s.LASTREAD, c.number * 100) << c.name;
    // The pointer is the number of message 20 of 0 to 39. In MAIN numbers start at 101 and rise by
    // 1 or 2, so it is at least 121 and below the last.
    EXPECT_LT(f.s.LASTREAD, high) << c.name;
    EXPECT_EQ(f.s.RECCITY, padRight(f.options.city, 24));
    const int home = HASHRBBS(f.s.USERNAME, f.s.RECCOUNT).home;
    if (c.name == "MAIN") {
      // For MAIN the writer adds the caller's home record to the reusable ones, which pushes him
      // further along his probe path.
      EXPECT_EQ(f.s.FREEREC, home);  // found behind a reusable record
    } else {
      EXPECT_NE(f.s.USERREC, home) << c.name;  // another caller took the first record
    }
  }
}

struct Scan {
  int messages = 0;
  // A set, so it tells which kinds occur and not how often.
  std::set<std::string> kinds;
};

// Walks a message file header by header, as the export does.
Scan walk(Fixture& f, const std::string& conf) {
  Scan scan;
  f.s.CONFNAME = conf;
  GETHIGHMSGNUM(f.s);
  const int next = f.s.NEXTREC;
  const int high = f.s.HIGHMSG;
  OPENMSGFILE(f.s);
  // NEXTREC is the record just past the end of the file.
  EXPECT_EQ(next, f.s.RECCOUNT + 1) << conf;
  // Record 1 is the checkpoint and the node records follow it; with the writer's one node record
  // the first header is record 3.
  int rec = f.s.NODERECS + 2;
  int last = 0;
  const std::string caller = f.s.USERNAME, sysop = upperAscii(f.s.SYSOPNAME);
  while (rec < next) {
    const std::string h = f.s.msgFile.read(rec);
    // E3 ends each text line, so one in a header means the walk has lost step with the block
    // counts.
    EXPECT_EQ(h.find('\xE3'), std::string::npos) << conf << " header " << rec;
    const int number = static_cast<int>(textInt(h.substr(1, 4)));
    EXPECT_GT(number, last) << conf;
    last = number;
    // The count includes the header: 1 is a message without text.
    const int blocks = static_cast<int>(textInt(h.substr(116, 4)));
    EXPECT_GE(blocks, 1);
    // Holds because sample lines are short: at most 12 words of 8 letters, 107 characters with
    // spaces, so a line end falls within every 128-byte record.
    for (int t = 1; t < blocks; ++t)
      EXPECT_NE(f.s.msgFile.read(rec + t).find('\xE3'), std::string::npos) << conf << " text " << rec + t;
    const std::string to = trimRight(h.substr(36, 22));
    const std::string password = h.substr(100, 15);
    if (h[0] == '*') scan.kinds.insert("private");
    if (to == "ALL") scan.kinds.insert("to all");
    if (to == caller) scan.kinds.insert("to caller");
    if (trimRight(h.substr(5, 31)) == caller) scan.kinds.insert("from caller");
    if (to == sysop) scan.kinds.insert("to sysop");
    if (static_cast<unsigned char>(h[115]) == 0xE2) scan.kinds.insert("killed");
    // ^READ^ and ^KILL^ are markers, not passwords to type; SECRET is what counts here.
    if (password != std::string(15, ' ') && password.substr(0, 1) != "^") scan.kinds.insert("password");
    if (h.substr(122, 6) != std::string(6, ' ')) scan.kinds.insert("read stamp");
    // 50 is the default caller level; the writer sets these messages to 100.
    if (getInt16(h, 120) > 50) scan.kinds.insert("above the caller's level");
    if (blocks >= 3) scan.kinds.insert("several text records");
    ++scan.messages;
    rec += blocks;
  }
  // The block counts must add up to exactly the end of the file.
  EXPECT_EQ(rec, next) << conf;
  EXPECT_EQ(last, high) << conf;
  f.s.msgFile.close();
  return scan;
}

TEST(SampleHost, MessagesOfEveryKind) {
  Fixture f(hostOnly());
  int total = 0;
  const std::set<std::string> every = {"private",  "to all", "to caller",  "from caller", "to sysop",
                                       "killed",   "password", "read stamp", "above the caller's level",
                                       "several text records"};
  for (const auto& c : f.options.conferences) {
    Scan scan = walk(f, c.name);
    EXPECT_EQ(scan.messages, f.options.messagesPerConference) << c.name;
    EXPECT_EQ(scan.kinds, every) << c.name;
    total += scan.messages;
  }
  // Six conferences of 40 messages make 240.
  EXPECT_GE(total, 200);
}

TEST(SampleHost, SameSeedSameFiles) {
  auto hostFiles = [](unsigned seed) {
    SampleOptions o = hostOnly();
    o.seed = seed;
    Fixture f(o);
    std::set<std::string> paths;
    for (const char* dir : {"rbbs/users", "rbbs/msgs"})
      for (const auto& e : std::filesystem::directory_iterator(f.path(dir))) paths.insert(e.path().string());
    // The set has sorted the paths, as directory order is unspecified, and the root is cut off so
    // that only names and contents are compared.
    std::string all;
    for (const auto& p : paths) all += p.substr(f.root.size()) + readFile(p);
    return all;
  };
  const std::string one = hostFiles(1);
  EXPECT_EQ(one, hostFiles(1));
  EXPECT_NE(one, hostFiles(2));
}

}  // namespace
}  // namespace volmar
