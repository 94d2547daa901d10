// High message pointers: rows recorded while the door works, written into
// the host user records afterwards without disturbing anything else there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "common/text.h"
#include "door/host/pointers.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar {
namespace {

SampleOptions bare() {
  SampleOptions o;
  o.writeHostFiles = false;
  o.writeExtras = false;
  return o;
}

// A record with a distinct byte in every position, so that a byte moved or
// overwritten shows.
std::string patternRecord(const std::string& name) {
  std::string r(128, ' ');
  for (size_t i = 31; i < 128; ++i) r[i] = static_cast<char>(0x20 + i);
  r.replace(0, 31, padRight(name, 31));
  putInt16(r, 46, 50);   // level
  putInt16(r, 50, 345);  // pointer
  return r;
}

std::string int16Text(int16_t v) {
  std::string b(2, '\0');
  putInt16(b, 0, v);
  return b;
}

// JOHN SMITH in 500 records: record 90, behind a reusable record at 293.
void writeMainUsers(Fixture& f, const std::string& caller) {
  std::string file;
  for (int r = 1; r <= 500; ++r)
    file += r == 90 ? caller : r == 293 ? padRight("NEWUSER  ", 128) : std::string(128, ' ');
  writeFile(f.path("rbbs/users/USERS"), file);
}

std::string userRecord(Fixture& f, const std::string& file, int record) {
  return f.file(file).substr(static_cast<size_t>(record - 1) * 128, 128);
}

void writeMainMessages(Fixture& f, int high) {
  SampleMessage m;
  m.number = high;
  writeMessageFile(f.path("rbbs/msgs/MESSAGES"), {m});
}

void recordMain(Fixture& f) {
  f.s.CONFNAME = "MAIN";
  OPENUSERFILE(f.s);
  GETHIGHMSGNUM(f.s);
  f.s.PTRRECORD = 1;
  f.s.PTRAPPLY = 0;
  HIGHPOINTER(f.s);
}

void apply(Fixture& f) {
  f.s.PTRRECORD = 0;
  f.s.PTRAPPLY = 1;
  HIGHPOINTER(f.s);
}

TEST(HighPointer, RecordingARowChangesNoFile) {
  Fixture f(bare());
  writeMainUsers(f, patternRecord("JOHN SMITH"));
  writeMainMessages(f, 250);
  const std::string before = f.file("rbbs/users/USERS");
  f.s.PTRROWS = 0;
  recordMain(f);
  EXPECT_EQ(f.s.ROUTINE, "HIGHPOINTER");
  ASSERT_EQ(f.s.PTRROWS, 1);
  const auto& row = f.s.HIGHPTRS[1];
  EXPECT_EQ(row[0], "MAIN");
  EXPECT_EQ(row[1], " 90");
  EXPECT_EQ(row[2], int16Text(345));
  EXPECT_EQ(row[3], int16Text(250));
  EXPECT_EQ(f.file("rbbs/users/USERS"), before);
  EXPECT_FALSE(f.s.userFile.isOpen());
}

TEST(HighPointer, ApplyingWritesPointerAndStampOnly) {
  Fixture f(bare());
  writeMainUsers(f, patternRecord("JOHN SMITH"));
  writeMainMessages(f, 250);
  f.s.PTRROWS = 0;
  recordMain(f);

  // Another program changes the record between recording and applying:
  // its changes must survive, and only 51-52 and 106-119 become the door's.
  std::string changed = patternRecord("JOHN SMITH");
  changed.replace(62, 24, padRight("NEW CITY", 24));
  changed[48] = 'X';
  changed[127] = 'Z';
  writeMainUsers(f, changed);
  const std::string before = f.file("rbbs/users/USERS");

  f.clock->t = {1993, 5, 17, 9, 7, 42};
  f.s.LASTCMD = "A";
  apply(f);

  std::string expected = changed;
  expected.replace(50, 2, int16Text(250));
  expected.replace(105, 14, "05-17-93 09:07");
  EXPECT_EQ(userRecord(f, "rbbs/users/USERS", 90), expected);
  std::string after = f.file("rbbs/users/USERS");
  after.replace(89 * 128, 128, changed);
  EXPECT_EQ(after, before);  // no other record touched
  EXPECT_FALSE(f.s.userFile.isOpen());
  EXPECT_GE(f.clock->sleptMs, 1000);
}

TEST(HighPointer, ApplyingLogsAndTellsTheCaller) {
  struct Case {
    std::string lastcmd;
    int selcount;
    int rows;
    bool told;
  };
  for (const auto& c : std::vector<Case>{{"A", 0, 0, true}, {"D", 3, 0, true}, {"D", 0, 0, false},
                                         {"D", 0, 1, false}, {"A", 0, 1, true}}) {
    Fixture f(bare());
    writeMainUsers(f, patternRecord("JOHN SMITH"));
    writeMainMessages(f, 250);
    f.s.PTRROWS = 0;
    if (c.rows) recordMain(f);
    f.s.LASTCMD = c.lastcmd;
    f.s.SELCOUNT = c.selcount;
    apply(f);
    EXPECT_EQ(f.log(), "---Updated HIGH message pointers\r\n");
    const std::string text = f.s.TEXTCOLOR + f.s.TEXTCOLOR + "Updating high message pointers...\r\n";
    const std::string two = f.s.TEXTCOLOR + "\r\n" + f.s.TEXTCOLOR + "\r\n";
    EXPECT_EQ(f.screen(), two + (c.told ? text : "") + f.s.TEXTCOLOR + "\x1b[2J") << c.lastcmd << c.selcount;
    EXPECT_EQ(userRecord(f, "rbbs/users/USERS", 90).substr(50, 2), int16Text(c.rows ? 250 : 345));
    EXPECT_EQ(f.s.PTRROWS, c.rows);  // applying keeps the table
  }
}

// The host moved the caller away between recording and applying: the record
// at that number now belongs to someone else, or the file was cut short.
// The pointer goes nowhere rather than into a record not the caller's; a
// name field that merely contains the caller's name is not the caller's.
TEST(HighPointer, ARecordNoLongerTheCallersIsLeftAlone) {
  const std::vector<std::string> others = {"MARY ANN LEE", "JOHN SMITHSON", "NEWUSER  JOHN SMITH", " JOHN SMITH",
                                           "cut short"};
  for (const std::string& other : others) {
    Fixture f(bare());
    writeMainUsers(f, patternRecord("JOHN SMITH"));
    writeMainMessages(f, 250);
    f.s.PTRROWS = 0;
    recordMain(f);
    if (other == "cut short") {
      writeFile(f.path("rbbs/users/USERS"), f.file("rbbs/users/USERS").substr(0, 80 * 128));
    } else {
      writeMainUsers(f, patternRecord(other));
    }
    const std::string before = f.file("rbbs/users/USERS");
    f.s.LASTCMD = "A";
    apply(f);
    EXPECT_EQ(f.file("rbbs/users/USERS"), before) << other;
    EXPECT_EQ(f.log(), "---Updated HIGH message pointers\r\n");
    // The same refusal reaches the offline pointer command's caller.
    f.s.CONFNAME = "MAIN";
    EXPECT_FALSE(writeBackPointer(f.s, int16Text(9), "05-17-93 09:07")) << other;
    EXPECT_EQ(f.file("rbbs/users/USERS"), before) << other;
  }
}

TEST(HighPointer, HostFileErrorsNameTheRoutine) {
  // Recording in a conference whose user file has gone.
  {
    Fixture f(bare());
    writeMainUsers(f, patternRecord("JOHN SMITH"));
    writeMainMessages(f, 250);
    f.s.CONFNAME = "MAIN";
    OPENUSERFILE(f.s);
    GETHIGHMSGNUM(f.s);
    ::unlink(f.path("rbbs/users/USERS").c_str());
    f.s.PTRROWS = 0;
    f.s.PTRRECORD = 1;
    f.s.PTRAPPLY = 0;
    try {
      HIGHPOINTER(f.s);
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, ERR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(f.s.ROUTINE, "HIGHPOINTER");
    EXPECT_FALSE(fileExists(f.path("rbbs/users/USERS")));
  }
  // Applying to a user file that cannot be opened for writing: a folder
  // stands where the file was. Nothing is written anywhere.
  {
    Fixture f(bare());
    writeMainUsers(f, patternRecord("JOHN SMITH"));
    writeMainMessages(f, 250);
    f.s.PTRROWS = 0;
    recordMain(f);
    ::unlink(f.path("rbbs/users/USERS").c_str());
    ::mkdir(f.path("rbbs/users/USERS").c_str(), 0777);
    try {
      apply(f);
      ADD_FAILURE() << "no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, ERR_PERMISSION);
    }
    EXPECT_EQ(f.s.ROUTINE, "HIGHPOINTER");
  }
}

// A pointer field holds 0 to 65,535: past 32,767 the number is kept whole
// (the host reads the same two bytes as a negative one), and a conference
// past 65,535 keeps the pointer there, so that no message above it is
// passed over unread.
TEST(HighPointer, APointerHoldsNumbersTo65535) {
  const std::vector<std::pair<int, int>> cases = {{9999, 9999}, {10100, 10100}, {40000, 40000},
                                                  {65535, 65535}, {70000, 65535}};
  for (const auto& [highest, stored] : cases) {
    SCOPED_TRACE(highest);
    Fixture f(bare());
    writeMainUsers(f, patternRecord("JOHN SMITH"));
    writeMainMessages(f, 250);
    f.s.CONFNAME = "MAIN";
    OPENUSERFILE(f.s);
    f.s.HIGHMSG = highest;
    f.s.PTRROWS = 0;
    f.s.PTRRECORD = 1;
    HIGHPOINTER(f.s);
    f.s.PTRRECORD = 0;
    apply(f);
    EXPECT_EQ(static_cast<uint16_t>(getInt16(userRecord(f, "rbbs/users/USERS", 90), 50)), stored);
    f.s.CONFNAME = "MAIN";
    OPENUSERFILE(f.s);
    EXPECT_EQ(f.s.LASTREAD, stored);
  }
}

TEST(AllPointersReset, ListWithGaps) {
  SampleOptions o;
  o.writeExtras = false;
  o.conferences = {{1, "MAIN"}, {5, "PRIVATE"}, {9, "RADIO"}};
  Fixture f(o);
  ASSERT_EQ(f.s.CONFNUM, 9);
  const std::string privateUsers = f.file("rbbs/users/PRIVATEU.DEF");
  f.clock->t = {1993, 5, 17, 22, 30, 0};
  f.s.LASTCMD = "A";
  ALLPOINTERSRESET(f.s);

  ASSERT_EQ(f.s.PTRROWS, 2);  // not a member of PRIVATE
  EXPECT_EQ(f.s.HIGHPTRS[1][0], "MAIN");
  EXPECT_EQ(f.s.HIGHPTRS[2][0], "RADIO");
  EXPECT_EQ(f.s.PTRAPPLY, 0);
  EXPECT_EQ(f.file("rbbs/users/PRIVATEU.DEF"), privateUsers);
  for (const std::string conf : {"MAIN", "RADIO"}) {
    f.s.CONFNAME = conf;
    GETHIGHMSGNUM(f.s);
    const int high = f.s.HIGHMSG;
    OPENUSERFILE(f.s);
    EXPECT_EQ(f.s.NOTMEMBER, 0) << conf;
    EXPECT_EQ(f.s.LASTREAD, high) << conf;
    EXPECT_EQ(f.s.USERBUF.substr(105, 14), "05-17-93 22:30") << conf;
  }
  // The spinner turns once per number 1 to 9, the empty ones included.
  const std::string screen = f.screen();
  size_t turns = 0;
  for (size_t at = screen.find("\x1b[D"); at != std::string::npos; at = screen.find("\x1b[D", at + 1)) ++turns;
  EXPECT_EQ(turns, 9u);
  const std::string opening = f.s.TEXTCOLOR + "\x1b[2J" + f.s.TEXTCOLOR + f.s.ANSIWHITE + "Retrieving " +
                              f.s.ANSIGREEN + "OLD HIGH MESSAGE POINTERS " + f.s.ANSIWHITE + "from each conference... ";
  EXPECT_EQ(screen.substr(0, opening.size()), opening);
  EXPECT_NE(screen.find(f.s.TEXTCOLOR + " " + f.s.TEXTCOLOR + "\r\n"), std::string::npos);
  EXPECT_EQ(f.log(), "---Updated HIGH message pointers\r\n");
}

// Two door processes write pointers into one user record at the same time,
// each also counting its passes in a field of the record under the same
// lock. An unlocked write-back from a stale read would roll a count back.
TEST(HighPointer, TwoProcessesLoseNoUpdate) {
  Fixture f(bare());
  std::string caller = patternRecord("JOHN SMITH");
  putInt16(caller, 52, 0);  // the pass counter, positions 53-54
  writeMainUsers(f, caller);
  writeMainMessages(f, 250);
  f.s.PTRROWS = 0;
  recordMain(f);

  constexpr int kPasses = 400;
  std::vector<pid_t> children;
  for (int16_t pointer : {int16_t{1111}, int16_t{2222}}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        f.s.HIGHPTRS[1][3] = int16Text(pointer);
        RecordFile counter;
        counter.open(f.path("rbbs/users/USERS"), 128, false);
        for (int i = 0; i < kPasses; ++i) {
          apply(f);
          counter.lockRecords(90, 1);
          std::string r = counter.read(90);
          putInt16(r, 52, static_cast<int16_t>(getInt16(r, 52) + 1));
          counter.write(90, r);
          counter.unlockRecords(90, 1);
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string r = userRecord(f, "rbbs/users/USERS", 90);
  EXPECT_EQ(getInt16(r, 52), 2 * kPasses);
  const int16_t pointer = getInt16(r, 50);
  EXPECT_TRUE(pointer == 1111 || pointer == 2222) << pointer;
  std::string expected = caller;
  expected.replace(50, 4, r.substr(50, 4));
  expected.replace(105, 14, r.substr(105, 14));
  EXPECT_EQ(r, expected);
  EXPECT_EQ(r.substr(105, 9), "05-17-93 ");
}

}  // namespace
}  // namespace volmar

namespace volmar {
namespace {

// The main menu's A on the sample installation: every conference the caller
// belongs to gets the conference's highest message, the unreadable one too.
TEST(AllPointersReset, FromTheMainMenu) {
  SampleOptions o;
  o.writeExtras = false;
  Fixture f(o);
  const std::string privateUsers = f.file("rbbs/users/PRIVATEU.DEF");
  f.type("A\rR\r");
  EXPECT_TRUE(f.runUntilExit([](Session& s) { MAINLOOP(s); }));
  for (const auto& c : o.conferences) {
    if (c.name == "PRIVATE") continue;
    f.s.CONFNAME = c.name;
    GETHIGHMSGNUM(f.s);
    const int high = f.s.HIGHMSG;
    OPENUSERFILE(f.s);
    EXPECT_EQ(f.s.LASTREAD, high) << c.name;
    EXPECT_EQ(f.s.LASTCALLDATE, "05-17-93") << c.name;
  }
  EXPECT_EQ(f.file("rbbs/users/PRIVATEU.DEF"), privateUsers);
  EXPECT_NE(f.log().find("---Updated HIGH message pointers\r\n"), std::string::npos);
}

}  // namespace
}  // namespace volmar
