#include "recast/recast.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "testing/fixture.h"

namespace volmar::recast {
namespace {

namespace fs = std::filesystem;

const std::string kClear = "\x1b[2J\x1b[H";
const std::string kUsageScreen =
    kClear + "\a" + "Usage: RECAST old_profile_filename new_profile_filename\n";
const std::string kBlank80(80, ' ');

struct TempDir {
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/recast-test-XXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// An old header: the name in 1-35, the caller's choices in 36-64, a blank in
// 65 (the older layout had no hot keys), and whatever stood in 66-80.
std::string oldHeader(const std::string& name, const std::string& tail = std::string(15, ' ')) {
  std::string r = padRight(name, 35) + padRight("Zmodem", 10) + "YNYYN" + "WYyRGY" + "05-10-93" +
                  " " + tail;
  EXPECT_EQ(r.size(), 80u);
  return r;
}

// An old 15-character group; columns 8-10 and 14-15 hold bytes that must not
// be carried over.
std::string oldGroup(const std::string& name, const std::string& scan) {
  return padRight(name, 7) + "#@#" + padRight(scan, 3) + "%%";
}

// The name and scan type of the old group number k (from 1), all distinct.
std::string groupName(int k) { return "C" + std::to_string(k); }
std::string groupScan(int k) { return std::to_string(k % 1000); }

// An old data record holding the groups first .. first+4, columns 76-80 junk.
std::string oldDataRecord(int first) {
  std::string r;
  for (int k = first; k < first + 5; ++k) r += oldGroup(groupName(k), groupScan(k));
  return r + "?????";
}

// A full old block: the header and 51 data records (255 groups).
std::string oldFullBlock(const std::string& name) {
  std::string b = oldHeader(name);
  for (int rec = 0; rec < 51; ++rec) b += oldDataRecord(rec * 5 + 1);
  return b;
}

// The 32 conference records of a new block holding old groups 1..groups.
std::string newGroups(int groups) {
  std::string out;
  for (int k = 1; k <= groups; ++k) out += padRight(groupName(k), 7) + padRight(groupScan(k), 3);
  return padRight(out, 32 * 80);
}

struct Outcome {
  int status;
  std::string screen, errors;
};

Outcome recast(const std::string& commandLine) {
  std::ostringstream screen, errors;
  int status = runRecast(commandLine, screen, errors);
  return {status, screen.str(), errors.str()};
}

TEST(Recast, FullBlockBecomesThirtyThreeRecordsWithBlank256thGroup) {
  TempDir d;
  writeFile(d / "OLD.PRO", oldFullBlock("JOHN SMITH"));
  Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW.PRO");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, kClear + padRight("JOHN SMITH", 35) + "\n");
  std::string out = readFile(d / "NEW.PRO");
  ASSERT_EQ(out.size(), 2640u);
  EXPECT_EQ(out.substr(0, 80), oldHeader("JOHN SMITH"));
  EXPECT_EQ(out.substr(80), newGroups(255));
  EXPECT_EQ(out.substr(2630), std::string(10, ' '));  // group 256
}

TEST(Recast, EachBlockStartsAfresh) {
  // The 256th group of the first block must not come from the second
  // caller's header, and the second block's groups start at conference 1.
  TempDir d;
  std::string second = oldHeader("AL JONES") + oldDataRecord(1) + kBlank80;
  writeFile(d / "OLD.PRO", oldFullBlock("JOHN SMITH") + padRight(second, 52 * 80));
  Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW.PRO");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, kClear + padRight("JOHN SMITH", 35) + "\n" + padRight("AL JONES", 35) + "\n");
  EXPECT_EQ(readFile(d / "NEW.PRO"),
            oldHeader("JOHN SMITH") + newGroups(255) + oldHeader("AL JONES") + newGroups(5));
}

TEST(Recast, ConferenceDataEndsAtBlankRecordOrEndOfFile) {
  struct Case {
    const char* what;
    int dataRecords;    // old records of groups before the end
    bool blankRecord;   // ended by a blank record (else by the end of the file)
    std::string after;  // records after the blank one, still in the block
  };
  const std::vector<Case> cases = {
      {"40 groups, then a blank record", 8, true, oldDataRecord(500)},
      {"35 groups: the partial collection is kept, padded", 7, true, ""},
      {"no groups at all", 0, true, oldDataRecord(500)},
      {"file ends after 15 groups", 3, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string old = oldHeader("JOHN SMITH");
    for (int rec = 0; rec < c.dataRecords; ++rec) old += oldDataRecord(rec * 5 + 1);
    if (c.blankRecord) old += kBlank80 + c.after;
    writeFile(d / "OLD.PRO", old);
    Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW.PRO");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(d / "NEW.PRO"), oldHeader("JOHN SMITH") + newGroups(c.dataRecords * 5));
  }
}

TEST(Recast, FortyGroupsGiveFiveFullRecordsAndTwentySevenBlank) {
  TempDir d;
  std::string old = oldHeader("JOHN SMITH");
  for (int rec = 0; rec < 8; ++rec) old += oldDataRecord(rec * 5 + 1);
  writeFile(d / "OLD.PRO", old + kBlank80);
  ASSERT_EQ(recast(d / "OLD.PRO" + " " + d / "NEW.PRO").status, 0);
  std::string out = readFile(d / "NEW.PRO");
  ASSERT_EQ(out.size(), 2640u);
  EXPECT_EQ(out.substr(80, 80), "C1     1  C2     2  C3     3  C4     4  C5     5  "
                                "C6     6  C7     7  C8     8  ");
  EXPECT_EQ(out.substr(5 * 80, 80), "C33    33 C34    34 C35    35 C36    36 C37    37 "
                                    "C38    38 C39    39 C40    40 ");
  EXPECT_EQ(out.substr(6 * 80), std::string(27 * 80, ' '));
}

TEST(Recast, HeaderIsCopiedByteForByte) {
  // Code-page bytes in the name, the blank hot-keys column 65 and whatever
  // the old header held in 66-80 all pass unchanged.
  TempDir d;
  std::string header = oldHeader("J\x8E" "RG M\x9A" "LLER", "\x01xyz\xE3" "0123456789");
  ASSERT_EQ(header[64], ' ');
  writeFile(d / "OLD.PRO", padRight(header, 52 * 80));
  Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW.PRO");
  EXPECT_EQ(r.screen, kClear + header.substr(0, 35) + "\n");
  EXPECT_EQ(readFile(d / "NEW.PRO").substr(0, 80), header);
}

TEST(Recast, BlocksFollowTheLengthAsAnExactQuotient) {
  struct Case {
    size_t bytes;
    int blocks;
  };
  // 4,200 bytes are 52.5 records: one block; a block needs its whole header.
  const std::vector<Case> cases = {{0, 0}, {79, 0}, {80, 1}, {4160, 1}, {4200, 1},
                                   {4239, 1}, {4240, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    TempDir d;
    std::string old = padRight(oldFullBlock("JOHN SMITH") + oldHeader("AL JONES"), c.bytes, '*');
    writeFile(d / "OLD.PRO", old);
    Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW.PRO");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(d / "NEW.PRO").size(), 2640u * static_cast<size_t>(c.blocks));
  }
}

TEST(Recast, MissingOldFileGivesEmptyNewFile) {
  TempDir d;
  writeFile(d / "NEW.PRO", "an older conversion");
  Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW.PRO");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, kClear);
  EXPECT_NE(r.errors.find("not found"), std::string::npos);
  EXPECT_TRUE(fileExists(d / "NEW.PRO"));
  EXPECT_EQ(readFile(d / "NEW.PRO"), "");
  EXPECT_FALSE(fileExists(d / "OLD.PRO"));
}

TEST(Recast, SameFileIsRefusedBeforeAnythingIsWritten) {
  TempDir d;
  const std::string old = oldFullBlock("JOHN SMITH");
  writeFile(d / "OLD.PRO", old);
  fs::create_directory(d / "sub");
  fs::create_hard_link(d / "OLD.PRO", d / "HARD.PRO");
  fs::create_symlink(d / "OLD.PRO", d / "SOFT.PRO");
  for (const std::string& other :
       {d / "OLD.PRO", d / "sub/../OLD.PRO", d / "HARD.PRO", d / "SOFT.PRO"}) {
    SCOPED_TRACE(other);
    Outcome r = recast(d / "OLD.PRO" + " " + other);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("same file"), std::string::npos);
    EXPECT_EQ(readFile(d / "OLD.PRO"), old);
  }
  // The guard compares files, not names: a copy may be written.
  writeFile(d / "COPY.PRO", old);
  EXPECT_EQ(recast(d / "COPY.PRO" + " " + d / "OLD.PRO").status, 0);
  EXPECT_EQ(readFile(d / "OLD.PRO").size(), 2640u);
}

TEST(Recast, CommandLineWithoutTwoNamesShowsUsage) {
  TempDir d;
  writeFile(d / "OLD.PRO", oldFullBlock("JOHN SMITH"));
  for (const std::string& line : {std::string(), d / "OLD.PRO", d / "OLD.PRO" + " ",
                                  " " + d / "NEW.PRO"}) {
    SCOPED_TRACE(line);
    Outcome r = recast(line);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.screen, kUsageScreen);
    EXPECT_FALSE(fileExists(d / "NEW.PRO"));
  }
}

TEST(Recast, NewNameIsEverythingAfterTheFirstBlank) {
  TempDir d;
  writeFile(d / "OLD.PRO", oldFullBlock("JOHN SMITH"));
  Outcome r = recast(d / "OLD.PRO" + " " + d / "NEW  PROFILE.PRO");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(d / "NEW  PROFILE.PRO").size(), 2640u);
}

TEST(Recast, FileSystemErrorsEndWithMessageAndFailure) {
  TempDir d;
  writeFile(d / "OLD.PRO", oldFullBlock("JOHN SMITH"));
  fs::create_directory(d / "FOLDER");
  struct Case {
    std::string line, message;
  };
  const std::vector<Case> cases = {
      {d / "OLD.PRO" + " " + d / "NOSUCH/NEW.PRO", "cannot create"},
      {d / "OLD.PRO" + " /dev/full", "No space left on device"},
      {d / "FOLDER" + " " + d / "NEW.PRO", "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome r = recast(c.line);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
  }
  EXPECT_FALSE(fileExists(d / "NEW.PRO"));
}

// Runs the built program with its own arguments; returns its exit status and
// what it wrote to its standard output.
Outcome runProgram(const std::vector<std::string>& args) {
  TempDir d;
  std::string outPath = d / "stdout", errPath = d / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv;
    std::string program = VOLMAR_BUILD_DIR "/recast";
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
}

TEST(RecastProgram, JoinsItsArgumentsIntoOneCommandLine) {
  TempDir d;
  writeFile(d / "OLD.PRO", oldFullBlock("JOHN SMITH"));
  // "NEW" and "NAME.PRO" arrive as two arguments and name one file.
  Outcome r = runProgram({d / "OLD.PRO", d / "NEW", "NAME.PRO"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, kClear + padRight("JOHN SMITH", 35) + "\n");
  EXPECT_EQ(readFile(d / "NEW NAME.PRO").size(), 2640u);

  Outcome usage = runProgram({});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.screen, kUsageScreen);
}

TEST(RecastRoundTrip, DoorRecallsConvertedSelectionsByName) {
  // The sample list: 1 MAIN, 2 SYSOP, 3 PCTECH, 4 RADIO, 5 PRIVATE, 7 TRADE.
  // The old block was stored under another numbering: its groups name the
  // conferences, and the door matches them by name.
  Fixture f;
  std::string header = padRight("JOHN SMITH", 35) + padRight("Xmodem", 10) + "NYN" + "N" + "Y" +
                       "GRrBCW" + "04-01-93" + " " + std::string(15, ' ');
  std::string data = oldGroup("PCTECH", "A") + oldGroup("", "") + oldGroup("TRADE", "25") +
                     oldGroup("GONE", "S") + oldGroup("MAIN", "MS") + "     ";
  writeFile(f.path("door/OLD.PRO"),
            padRight(oldHeader("AL JONES") + kBlank80, 52 * 80) + header + data + kBlank80);
  ASSERT_EQ(recast(f.path("door/OLD.PRO") + " " + f.path("door/VOLMAR.PRO")).status, 0);

  f.s.CONFSEL[4] = "S";  // RADIO: not named in the block, keeps its selection
  f.s.QUIETRECALL = 1;
  RECALLPROFILE(f.s);
  ASSERT_EQ(f.s.PROFILEFOUND, 1);
  EXPECT_EQ(f.s.PROFILEREC, 34);
  EXPECT_EQ(f.s.CONFSEL[1], "MS");
  EXPECT_EQ(f.s.CONFSEL[2], " ");
  EXPECT_EQ(f.s.CONFSEL[3], "A");
  EXPECT_EQ(f.s.CONFSEL[4], "S");
  EXPECT_EQ(f.s.CONFSEL[7], "25");
  EXPECT_EQ(f.s.PROTOCOL, "Xmodem");
  EXPECT_EQ(f.s.COLORCODES, "GRrBCW");
  EXPECT_EQ(f.s.EXPERTMODE, "Y");
  EXPECT_EQ(f.s.SCANDATE, "04-01-93");
  EXPECT_EQ(f.s.HOTKEYS, "N");  // the blank column 65 of a converted header
}

}  // namespace
}  // namespace volmar::recast
