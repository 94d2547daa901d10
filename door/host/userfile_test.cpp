// Finding the caller in a host user file: the hashed probe must visit the
// same records in the same order as the host, and the session fields come
// from the exact positions of the record found.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <vector>

#include "common/mbf.h"
#include "common/text.h"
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

std::string nameRecord(const std::string& name) { return padRight(name, 128); }

// Writes records 1..N; records not given are never used (all blanks).
void writeRecords(const std::string& path, int count, const std::map<int, std::string>& records) {
  std::string file;
  for (int r = 1; r <= count; ++r) {
    auto it = records.find(r);
    file += it == records.end() ? std::string(128, ' ') : padRight(it->second, 128);
  }
  writeFile(path, file);
}

struct Probe {
  std::string name;
  int n;
  int step;
  std::vector<int> probes;
};

const std::vector<Probe> kWorked = {
    {"JOHN SMITH", 500, 297, {293, 90, 387, 184, 481, 278}},
    {"AL KO", 64, 63, {52, 51, 50, 49, 48, 47}},
    {"MARY ANN LEE", 1000, 657, {420, 77, 734, 391, 48, 705}},
};

TEST(Hash, WorkedExamples) {
  for (const auto& p : kWorked) {
    HashResult h = HASHRBBS(p.name, p.n);
    EXPECT_EQ(h.home, p.probes[0]) << p.name;
    EXPECT_EQ(h.step, p.step) << p.name;
  }
}

// Probe by probe: with the first k-1 probe positions taken by other callers
// and every other record never used, the lookup must stop exactly at probe
// k. A probe off the host's path meets a blank record earlier and stops there.
TEST(Lookup, VisitsTheWorkedProbesInOrder) {
  Fixture f(bare());
  const std::string path = f.path("rbbs/users/U.DEF");
  for (const auto& p : kWorked) {
    for (size_t k = 0; k < p.probes.size(); ++k) {
      std::map<int, std::string> taken;
      for (size_t i = 0; i < k; ++i) taken[p.probes[i]] = nameRecord("SOMEONE ELSE " + std::to_string(i));
      writeRecords(path, p.n, taken);
      RecordFile file;
      file.open(path, 128, false);
      NewUserResult r = NEWUSER(file, p.name, "", 1, 31, 0, 0, p.n);
      EXPECT_FALSE(r.found);
      EXPECT_EQ(r.record, p.probes[k]) << p.name << " probe " << k + 1;
      EXPECT_EQ(r.firstReusable, 0);
    }
  }
}

TEST(Lookup, ReusableRecordsAndTheNameBehindThem) {
  Fixture f(bare());
  const std::string path = f.path("rbbs/users/U.DEF");
  // JOHN SMITH in 500 records probes 293, 90, 387, 184, ...
  struct Case {
    const char* what;
    std::map<int, std::string> records;
    bool found;
    int record;
    int firstReusable;
  };
  const std::string nul = std::string(1, '\0') + "OLD NAME";
  const std::vector<Case> cases = {
      {"found behind a reusable record",
       {{293, "NEWUSER  "}, {90, "JOHN SMITH"}}, true, 90, 293},
      {"not found: the first reusable record met",
       {{293, "MARY ANN LEE"}, {90, nul}, {387, "NEWUSER  FORMER"}}, false, 90, 90},
      {"not found: the never-used record",
       {{293, "MARY ANN LEE"}, {90, "AL KO"}}, false, 387, 0},
      {"a longer name that begins with the caller's does not stop the probe",
       {{293, "JOHN SMITHSON"}, {90, "JOHN SMITH"}}, true, 90, 0},
      {"NEWUSER with one blank is an ordinary name",
       {{293, "NEWUSER X"}}, false, 90, 0},
  };
  for (const auto& c : cases) {
    writeRecords(path, 500, c.records);
    RecordFile file;
    file.open(path, 128, false);
    NewUserResult r = NEWUSER(file, "JOHN SMITH", "", 1, 31, 0, 0, 500);
    EXPECT_EQ(r.found, c.found) << c.what;
    EXPECT_EQ(r.record, c.record) << c.what;
    EXPECT_EQ(r.firstReusable, c.firstReusable) << c.what;
  }
}

TEST(Lookup, SecondKeyField) {
  Fixture f(bare());
  const std::string path = f.path("rbbs/users/U.DEF");
  // The second field (positions 40-45 here) must equal the key or be blank.
  auto rec = [](const std::string& second) {
    std::string r = nameRecord("JOHN SMITH");
    r.replace(39, 6, padRight(second, 6));
    return r;
  };
  writeRecords(path, 500, {{293, rec("OTHER")}, {90, rec("")}, {387, rec("KEY")}});
  RecordFile file;
  file.open(path, 128, false);
  NewUserResult r = NEWUSER(file, "JOHN SMITH", "KEY", 1, 31, 40, 6, 500);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.record, 90);
  writeRecords(path, 500, {{293, rec("OTHER")}, {90, rec("KEY")}});
  r = NEWUSER(file, "JOHN SMITH", "KEY", 1, 31, 40, 6, 500);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.record, 90);
}

// A probe that never meets the name or a never-used record ends after as
// many probes as the file has records. It then returns the first reusable
// record it met, or no record (0): never one that holds another name.
TEST(Lookup, BoundedProbe) {
  Fixture f(bare());
  const std::string path = f.path("rbbs/users/U.DEF");
  struct Case {
    const char* what;
    std::string name;
    int n;
    std::map<int, std::string> extra;  // over a file where every record is used
    int record;
    int firstReusable;
  };
  // "AB C" and "AB T" in 23 records: step (66 * 10 + 7) mod 23 = 0. "AB T"
  // starts at record 23, from where the next probe would be position 0.
  ASSERT_EQ(HASHRBBS("AB C", 23).step, 0);
  ASSERT_EQ(HASHRBBS("AB T", 23).home, 23);
  const int abcHome = HASHRBBS("AB C", 23).home;
  const std::vector<Case> cases = {
      {"full file", "JOHN SMITH", 500, {}, 0, 0},
      {"full file, a longer name at the first probe", "JOHN SMITH", 500, {{293, "JOHN SMITHSON"}}, 0, 0},
      {"full file with a reusable record on the path", "JOHN SMITH", 500, {{387, "NEWUSER  "}}, 387, 387},
      {"step 0", "AB C", 23, {}, 0, 0},
      {"step 0, the name elsewhere is never reached", "AB C", 23, {{abcHome % 23 + 1, "AB C"}}, 0, 0},
      {"step 0 from the last record", "AB T", 23, {}, 0, 0},
  };
  for (const auto& c : cases) {
    std::map<int, std::string> records;
    for (int r = 1; r <= c.n; ++r) records[r] = "CALLER " + std::to_string(r);
    for (const auto& [r, text] : c.extra) records[r] = text;
    writeRecords(path, c.n, records);
    RecordFile file;
    file.open(path, 128, false);
    NewUserResult r = NEWUSER(file, c.name, "", 1, 31, 0, 0, c.n);
    EXPECT_FALSE(r.found) << c.what;
    EXPECT_EQ(r.record, c.record) << c.what;
    EXPECT_EQ(r.firstReusable, c.firstReusable) << c.what;
  }
  // Step 0 still finds the name at its first record, or stops at a blank one.
  writeRecords(path, 23, {{abcHome, "AB C"}});
  RecordFile file;
  file.open(path, 128, false);
  EXPECT_TRUE(NEWUSER(file, "AB C", "", 1, 31, 0, 0, 23).found);
}

TEST(ConvertMain, OnlyExactMainIsTheMainConference) {
  Fixture f(bare());
  struct Case {
    std::string conf, user, msg;
  };
  for (const auto& c : std::vector<Case>{
           {"MAIN", "C:\\RBBS\\USERS\\USERS", "C:\\RBBS\\MSGS\\MESSAGES"},
           {"main", "C:\\RBBS\\USERS\\mainu.def", "C:\\RBBS\\MSGS\\mainm.def"},
           {"SYSOP", "C:\\RBBS\\USERS\\SYSOPu.def", "C:\\RBBS\\MSGS\\SYSOPm.def"},
       }) {
    f.s.CONFNAME = c.conf;
    CONVERTMAIN(f.s);
    EXPECT_EQ(f.s.USERFILE, c.user);
    EXPECT_EQ(f.s.MSGFILE, c.msg);
  }
}

// A full record at every field the door reads, to catch an offset off by one.
std::string fullRecord(const std::string& name) {
  std::string r(128, '.');
  r.replace(0, 31, padRight(name, 31));
  putInt16(r, 46, 60);
  putInt16(r, 48, 11);
  putInt16(r, 50, 345);
  r.replace(62, 24, padRight("WORCESTER, MA", 24));
  r.replace(97, 4, toMbf(3));
  r.replace(101, 4, toMbf(1000));
  r.replace(105, 8, "04-30-93");
  putInt16(r, 122, -4);
  putInt16(r, 124, 512);
  return r;
}

TEST(OpenUserFile, CopiesTheCallersFields) {
  Fixture f(bare());
  writeRecords(f.path("rbbs/users/USERS"), 500, {{293, "NEWUSER  "}, {90, fullRecord("JOHN SMITH")}});
  const std::string before = f.file("rbbs/users/USERS");
  f.s.CONFNAME = "MAIN";
  OPENUSERFILE(f.s);
  EXPECT_EQ(f.s.ROUTINE, "OPENUSERFILE");
  EXPECT_EQ(f.s.RECCOUNT, 500);
  EXPECT_EQ(f.s.USERREC, 90);
  EXPECT_EQ(f.s.USERFOUND, 1);
  EXPECT_EQ(f.s.FREEREC, 293);
  EXPECT_EQ(f.s.USERBUF, fullRecord("JOHN SMITH"));
  EXPECT_EQ(f.s.NOTMEMBER, 0);
  EXPECT_EQ(f.s.CANTREAD, 0);
  EXPECT_EQ(f.s.CONFLEVEL, 60);
  EXPECT_EQ(f.s.USERSTAT1, 11);
  EXPECT_EQ(f.s.LASTREAD, 345);
  EXPECT_EQ(f.s.RECCITY, padRight("WORCESTER, MA", 24));
  EXPECT_EQ(f.s.USERSTAT2, 3.0f);
  EXPECT_EQ(f.s.USERSTAT4, 1000.0f);
  EXPECT_EQ(f.s.LASTCALLDATE, "04-30-93");
  EXPECT_EQ(f.s.USERSTAT3, -4);
  EXPECT_EQ(f.s.USERSTAT5, 512);
  EXPECT_FALSE(f.s.userFile.isOpen());
  EXPECT_EQ(f.file("rbbs/users/USERS"), before);
}

TEST(OpenUserFile, MembershipAndReadingLevel) {
  // USERSECLEVEL is 10 in the sample configuration.
  struct Case {
    const char* what;
    std::map<int, std::string> records;
    int userrec, notmember, cantread;
  };
  std::string low = fullRecord("JOHN SMITH");
  putInt16(low, 46, 9);
  std::string atLevel = fullRecord("JOHN SMITH");
  putInt16(atLevel, 46, 10);
  std::string nulReusable(128, '\0');
  const std::vector<Case> cases = {
      {"member, level below", {{293, low}}, 293, 0, 1},
      {"member, level equal", {{293, atLevel}}, 293, 0, 0},
      // Not found: the never-used record is returned; its blanks read as
      // level 0x2020, so the caller is not refused on level.
      {"not found, blank record", {{293, fullRecord("MARY ANN LEE")}}, 90, 1, 0},
      // Not found at a NUL reusable record: level 0, below 10.
      {"not found, NUL record", {{293, nulReusable}}, 293, 1, 1},
      // A longer name returned by the lookup holds the caller's name: the
      // substring test counts the caller as a member.
      {"JOHN SMITHSON returned", {{293, fullRecord("NEWUSER  JOHN SMITHSON")}}, 293, 0, 0},
  };
  for (const auto& c : cases) {
    Fixture f(bare());
    writeRecords(f.path("rbbs/users/USERS"), 500, c.records);
    f.s.CONFNAME = "MAIN";
    OPENUSERFILE(f.s);
    EXPECT_EQ(f.s.USERREC, c.userrec) << c.what;
    EXPECT_EQ(f.s.NOTMEMBER, c.notmember) << c.what;
    EXPECT_EQ(f.s.CANTREAD, c.cantread) << c.what;
  }
}

// A main user file with no free record: every record holds a caller, and
// JOHN SMITH's first probe (record 293) holds JOHN SMITHSON. The bounded
// probe must not lend SMITHSON's record to JOHN SMITH: he is no member
// there, the new-mail check shows no count for it, and resetting all
// pointers leaves the file as it was.
TEST(OpenUserFile, AFullFileLendsTheCallerNoLongerName) {
  SampleOptions o;
  o.writeExtras = false;
  o.graphics = "0";
  Fixture f(o);
  std::string smithson = fullRecord("JOHN SMITHSON");
  putInt16(smithson, 50, 7);
  std::map<int, std::string> records;
  for (int r = 1; r <= 500; ++r) records[r] = r == 293 ? smithson : fullRecord("CALLER " + std::to_string(r));
  writeRecords(f.path("rbbs/users/USERS"), 500, records);
  const std::string before = f.file("rbbs/users/USERS");

  f.s.CONFNAME = "MAIN";
  OPENUSERFILE(f.s);
  EXPECT_EQ(f.s.USERFOUND, 0);
  EXPECT_EQ(f.s.USERREC, 0);
  EXPECT_EQ(f.s.NOTMEMBER, 1);

  f.type("L\r");
  f.answer("<press return to continue>", "\r");
  f.answer("Enter your selection", "A\rR\r");
  EXPECT_TRUE(f.runUntilExit([](Session& s) { MAINLOOP(s); }));
  const std::string screen = f.screen();
  EXPECT_NE(screen.find("SYSOP  :"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("MAIN   :"), std::string::npos) << screen;
  EXPECT_NE(f.log().find("---Updated HIGH message pointers"), std::string::npos);
  EXPECT_EQ(f.file("rbbs/users/USERS"), before);
  // The reset did run: SYSOP's pointer and stamp are the caller's new ones.
  f.s.CONFNAME = "SYSOP";
  GETHIGHMSGNUM(f.s);
  OPENUSERFILE(f.s);
  EXPECT_EQ(f.s.LASTREAD, f.s.HIGHMSG);
  EXPECT_EQ(f.s.LASTCALLDATE, "05-17-93");
}

TEST(OpenUserFile, LowerCaseMainIsAnotherConference) {
  Fixture f(bare());
  writeRecords(f.path("rbbs/users/USERS"), 500, {{293, fullRecord("JOHN SMITH")}});
  writeRecords(f.path("rbbs/users/MAINU.DEF"), 500, {{293, fullRecord("MARY ANN LEE")}});
  f.s.CONFNAME = "main";
  OPENUSERFILE(f.s);
  EXPECT_EQ(f.s.NOTMEMBER, 1);
  f.s.CONFNAME = "MAIN";
  OPENUSERFILE(f.s);
  EXPECT_EQ(f.s.NOTMEMBER, 0);
}

TEST(OpenUserFile, RecordCountRoundsHalfToEven) {
  struct Case {
    size_t bytes;
    int reccount;
  };
  for (const auto& c : std::vector<Case>{{128 * 64, 64}, {128 * 64 + 63, 64}, {128 * 64 + 64, 64},
                                         {128 * 64 + 65, 65}, {128 * 63 + 64, 64}}) {
    Fixture f(bare());
    std::string file(c.bytes, ' ');
    writeFile(f.path("rbbs/users/USERS"), file);
    f.s.CONFNAME = "MAIN";
    OPENUSERFILE(f.s);
    EXPECT_EQ(f.s.RECCOUNT, c.reccount) << c.bytes;
  }
}

TEST(OpenUserFile, BlankNameIsNeverLookedUp) {
  Fixture f(bare());
  writeRecords(f.path("rbbs/users/USERS"), 500, {{1, fullRecord("   ")}});
  f.s.USERNAME = "   ";
  f.s.CONFNAME = "MAIN";
  OPENUSERFILE(f.s);
  EXPECT_EQ(f.s.NOTMEMBER, 1);
  EXPECT_EQ(f.s.USERREC, 0);
}

TEST(OpenUserFile, FilesThatCannotBeLookedUp) {
  struct Case {
    const char* what;
    bool writeFile;
    std::string contents;
    std::string username;
    int error;
  };
  const std::vector<Case> cases = {
      {"missing file", false, "", "JOHN SMITH", ERR_FILE_NOT_FOUND},
      {"empty file", true, "", "JOHN SMITH", ERR_PAST_END},
      {"less than half a record", true, std::string(63, ' '), "JOHN SMITH", ERR_PAST_END},
      {"name over 31 characters", true, std::string(128 * 10, ' '), std::string(32, 'J'), ERR_ILLEGAL_FUNCTION},
  };
  for (const auto& c : cases) {
    Fixture f(bare());
    const std::string path = f.path("rbbs/users/USERS");
    if (c.writeFile) writeFile(path, c.contents);
    f.s.USERNAME = c.username;
    f.s.CONFNAME = "MAIN";
    f.s.ROUTINE = "";
    try {
      OPENUSERFILE(f.s);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, c.error) << c.what;
    }
    EXPECT_EQ(f.s.ROUTINE, "OPENUSERFILE") << c.what;
    EXPECT_EQ(fileExists(path), c.writeFile) << c.what;
    EXPECT_EQ(f.file("rbbs/users/USERS"), c.contents) << c.what;
  }
}

TEST(OpenUserFile, ErrorReachesTheHandlerWithTheRoutine) {
  Fixture f(bare());
  f.s.CONFNAME = "PCTECH";
  bool left = f.runUntilExit([](Session& s) {
    try {
      OPENUSERFILE(s);
    } catch (const DoorError& e) {
      ERRORHANDLER(s, e.number);
    }
  });
  EXPECT_TRUE(left);
  EXPECT_NE(f.log().find("+++Error: 53 in VOLMAR Subroutine: \"OPENUSERFILE\""), std::string::npos) << f.log();
}

}  // namespace
}  // namespace volmar
