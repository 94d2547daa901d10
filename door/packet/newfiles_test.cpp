// NEWFILES.DAT from the host's file directory.
#include <gtest/gtest.h>

#include "testing/packet.h"
#include "door/packet/workfiles.h"

namespace volmar {
namespace {

using namespace volmar::testing;

// Each record is 80 bytes: 75 of text, then five that CREATENEWFILESDAT cuts off by copying only
// the record length less 5.
std::string rec(const std::string& text) { return padRight(text, 75) + "000\r\n"; }
// The name takes 12 columns and the size field 11, so the date starts at offset 23 and its dashes
// fall at 25 and 28, where isEntryRecord looks for them.
std::string entry(const std::string& name, const std::string& date) {
  return rec(padRight(name, 12) + "      1000 " + date + "  about " + name);
}
// Two leading blanks are what make a record a continuation.
std::string more(const std::string& text) { return rec("  " + text); }
std::string joined(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& r : records) out += r;
  return out;
}

// The listed records after the heading, by their first word.
std::vector<std::string> listed(const Fixture& f) {
  std::vector<std::string> all = readTextLines(f.path("door/TMP/NEWFILES.DAT"));
  std::vector<std::string> out;
  // The heading is 11 lines, blank ones included, so index 11 is the first copied record.
  for (size_t i = 11; i < all.size(); ++i) {
    std::string t = trimLeft(all[i]);
    out.push_back(t.substr(0, t.find(' ')));
  }
  return out;
}

// One directory and the first words expected from it, in the order written: last record first.
struct NewFilesCase {
  const char* what;
  std::string fms;
  std::string scanDate;
  std::vector<std::string> directory;
  std::vector<std::string> expected;
  // When empty, no OLD.DIR is written for the case.
  std::vector<std::string> older = {};  // OLD.DIR, for a chain record
};

// Reading runs backwards, so a continuation shares the fate of the entry below it in the file: c2
// goes with E3, c1 is dropped with the old E2, and c3 is dropped because no entry has been read
// yet. Under CRON the old B ends the run, so A is never reached although its date is new enough.
TEST(NewFiles, WhichRecordsAreListed) {
  // The name is taken from the third character after "CH", past the bracket, up to the closing
  // bracket.
  const std::string chain = rec("\\FMS CH(C:\\RBBS\\FILES\\OLD.DIR)");
  const std::vector<NewFilesCase> cases = {
      {"the scan date itself is new, the day before is not", "FMS=ALPH", "05-17-93",
       {entry("A", "05-17-93"), entry("B", "05-16-93"), entry("C", "05-18-93")}, {"C", "A"}},
      {"calendar order across a year end", "FMS=ALPH", "12-31-90",
       {entry("A", "01-01-91"), entry("B", "12-30-90"), entry("C", "12-31-90")}, {"C", "A"}},
      {"year 00 is the earliest year", "FMS=ALPH", "12-31-90", {entry("A", "01-01-00"), entry("B", "06-01-95")},
       {"B"}},
      {"CRON stops at the first old entry", "FMS=CRON", "05-10-93",
       {entry("A", "05-12-93"), entry("B", "05-01-93"), entry("C", "05-11-93"), entry("D", "05-15-93")},
       {"D", "C"}},
      {"a continuation goes with the entry after it", "FMS=ALPH", "05-10-93",
       {more("c0"), entry("E1", "05-12-93"), more("c1"), entry("E2", "05-01-93"), more("c2"),
        entry("E3", "05-11-93"), more("c3")},
       {"E3", "c2", "E1", "c0"}},
      {"backslash entries, headings and separators are left out", "FMS=ALPH", "05-10-93",
       {rec("==== Uploads ===="), entry("\\HIDDEN", "05-12-93"), rec("Filename   Size   Date"),
        entry("X", "05-12-93")},
       {"X"}},
      {"a chain record continues at the end of the named file", "FMS=ALPH", "05-10-93",
       {entry("NEVER", "05-12-93"), chain, entry("NEW", "05-12-93")}, {"NEW", "O2", "O1"},
       {entry("O1", "05-11-93"), entry("O2", "05-13-93")}},
      {"an unknown order lists nothing", "FMS=NONE", "05-10-93", {entry("A", "05-12-93")}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, because CREATENEWFILESDAT sets FILESMADE to 1 but never clears
    // it.
    PacketFixture f;
    f.s.FMS = c.fms;
    f.s.SCANDATE = c.scanDate;
    writeFile(f.path("rbbs/files/FMS.DIR"), joined(c.directory));
    if (!c.older.empty()) writeFile(f.path("rbbs/files/OLD.DIR"), joined(c.older));
    CREATENEWFILESDAT(f.s);
    EXPECT_EQ(f.s.FILESMADE, c.expected.empty() ? 0 : 1);
    // With nothing listed the file is removed rather than left holding a bare heading, so there is
    // nothing for listed to read.
    if (c.expected.empty()) EXPECT_FALSE(fileExists(f.path("door/TMP/NEWFILES.DAT")));
    else EXPECT_EQ(listed(f), c.expected);
  }
}

TEST(NewFiles, HeadingAndRecordText) {
  PacketFixture f;
  f.s.SCANDATE = "05-10-93";
  std::string record = entry("BATCHES.ZIP", "05-17-93");
  writeFile(f.path("rbbs/files/FMS.DIR"), record);
  CREATENEWFILESDAT(f.s);
  EXPECT_EQ(f.file("door/TMP/NEWFILES.DAT"),
            "\r\n"
            "          VOLMAR (tm) Mail Door 1.3\r\n"
            "          Files received on or after the date below\r\n"
            "\r\n"
            "          New files listing for VOLMAR TEST BBS BBS\r\n"
            "\r\n"
            "                     Date of this scan: 05-17-93\r\n"
            "          Date of oldest included file: 05-10-93\r\n"
            "\r\n"
            "Filename        Size     Date    Description\r\n" +
                std::string(76, '-') + "\r\n" + record.substr(0, 75) + "\r\n");
  // The log line is 17 characters plus CR LF, hence 19.
  EXPECT_EQ(f.log().substr(f.log().size() - 19), "---FILE list sent\r\n");
  EXPECT_NE(f.screen().find("Creating the new files listing...\r\n"), std::string::npos);
}

TEST(NewFiles, OnlyOldEntriesLeaveNoListing) {
  PacketFixture f;
  f.s.SCANDATE = "05-10-93";
  // The continuation is read before any entry, so it is dropped too.
  writeFile(f.path("rbbs/files/FMS.DIR"), entry("OLD", "05-01-93") + more("old too"));
  CREATENEWFILESDAT(f.s);
  EXPECT_FALSE(fileExists(f.path("door/TMP/NEWFILES.DAT")));
  EXPECT_NE(f.screen().find("There have been no new files since the date selected!\r\n"), std::string::npos);
}

TEST(NewFiles, MissingDirectory) {
  PacketFixture f;
  std::remove(f.path("rbbs/files/FMS.DIR").c_str());
  CREATENEWFILESDAT(f.s);  // counts as empty
  EXPECT_EQ(f.s.FILESMADE, 0);
  // The first call swallowed the file-not-found error; with NETTYPE 6 the same error is thrown on.
  f.s.NETTYPE = 6;  // with the host's sharing it is a failure
  try {
    CREATENEWFILESDAT(f.s);
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, 53);
  }
}

TEST(NewFiles, ChainsBackToAFileAlreadyReadEnd) {
  PacketFixture f;
  f.s.SCANDATE = "05-10-93";
  // ONE is read first, then the chain record names the file being read. Its path is already in the
  // visited set, so the loop ends instead of listing ONE again and again.
  writeFile(f.path("rbbs/files/FMS.DIR"), rec("\\FMS CH(C:\\RBBS\\FILES\\FMS.DIR)") + entry("ONE", "05-12-93"));
  CREATENEWFILESDAT(f.s);
  EXPECT_EQ(listed(f), std::vector<std::string>{"ONE"});
}

TEST(NewFiles, TheSampleDirectory) {
  PacketFixture f;
  f.s.SCANDATE = "05-12-93";
  CREATENEWFILESDAT(f.s);
  // The bars are the first words of continuation records, which come out after their entry,
  // MODEMS.TXT.
  EXPECT_EQ(listed(f), (std::vector<std::string>{"QWKTIPS.TXT", "MODEMS.TXT", "|", "|", "BATCHES.ZIP", "TERMINAL.ZIP"}));
}

}  // namespace
}  // namespace volmar
