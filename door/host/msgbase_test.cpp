// The message file's checkpoint: read as the host writes it, rewritten so
// that the host still reads every field it owns.
#include <gtest/gtest.h>

#include "common/text.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar {
namespace {

// With these two switched off, the tests lay down the message files they need themselves.
SampleOptions bare() {
  SampleOptions o;
  o.writeHostFiles = false;
  o.writeExtras = false;
  return o;
}

// The fields must come at their full widths of 8, 7 and 2 characters: a replacement of another
// length would move what follows and the record would no longer be 128 bytes. Offsets 0, 74 and
// 126 are positions 1, 75 and 127 counted from 1.
std::string checkpoint(const std::string& high, const std::string& next, const std::string& nodes) {
  std::string r(128, '#');  // the host's own bytes: the door leaves them alone
  r.replace(0, 8, high);
  r.replace(74, 7, next);
  r.replace(126, 2, nodes);
  return r;
}

TEST(Checkpoint, ReadsTheDecimalFields) {
  struct Case {
    std::string high, next, nodes;
    int highmsg, nextrec, noderecs;
  };
  for (const auto& c : std::vector<Case>{
           {" 123    ", " 4567  ", " 3", 123, 4567, 3},
           {"123     ", "4567   ", "3 ", 123, 4567, 3},
           {"  1 2 3 ", "   45 6", " 1", 123, 456, 1},  // blanks anywhere are ignored
           {"        ", "       ", "  ", 0, 0, 0},
       }) {
    Fixture f(bare());
    writeFile(f.path("rbbs/msgs/MESSAGES"), checkpoint(c.high, c.next, c.nodes));
    f.s.CONFNAME = "MAIN";
    // A value the call must overwrite, so that the 2 expected below cannot be a leftover.
    f.s.SCANREC = 99;
    GETHIGHMSGNUM(f.s);
    EXPECT_EQ(f.s.HIGHMSG, c.highmsg) << c.high;
    EXPECT_EQ(f.s.NEXTREC, c.nextrec) << c.next;
    EXPECT_EQ(f.s.NODERECS, c.noderecs) << c.nodes;
    EXPECT_EQ(f.s.SCANREC, 2);
    EXPECT_EQ(f.s.RECCOUNT, 1);
    // GETHIGHMSGNUM opens and closes the file itself.
    EXPECT_FALSE(f.s.msgFile.isOpen());
  }
}

TEST(Checkpoint, BuiltMessageFile) {
  Fixture f(bare());
  SampleMessage a, b;
  a.number = 17;
  b.number = 20;
  // Five lines of 60 characters are 300 and more with their line ends, which needs three records
  // of 128.
  b.lines = std::vector<std::string>(5, std::string(60, 'x'));  // three text records
  writeMessageFile(f.path("rbbs/msgs/PCTECHM.DEF"), {a, b}, 3);
  f.s.CONFNAME = "PCTECH";
  GETHIGHMSGNUM(f.s);
  EXPECT_EQ(f.s.HIGHMSG, 20);
  EXPECT_EQ(f.s.NODERECS, 3);
  // One checkpoint, 3 node records, 2 records for the first message (header and one of text) and 4
  // for the second make 10; the next free record is therefore 11.
  EXPECT_EQ(f.s.NEXTREC, 1 + 3 + 2 + 4 + 1);
  EXPECT_EQ(f.s.RECCOUNT, 10);
}

// An empty message file reads as a NUL checkpoint (no messages), and
// records past the end of a short file read as NUL records: the scan sees a
// record count of 0 there and ends.
TEST(Checkpoint, ShortFilesReadAsNulRecords) {
  Fixture f(bare());
  writeFile(f.path("rbbs/msgs/TRADEM.DEF"), "");
  f.s.CONFNAME = "TRADE";
  GETHIGHMSGNUM(f.s);
  EXPECT_EQ(f.s.HIGHMSG, 0);
  EXPECT_EQ(f.s.NEXTREC, 0);
  EXPECT_EQ(f.s.RECCOUNT, 0);

  writeFile(f.path("rbbs/msgs/TRADEM.DEF"), checkpoint(" 50     ", " 40    ", " 1"));
  OPENMSGFILE(f.s);
  // Record 39 lies below the next record of 40 that the checkpoint claims, but the file holds one
  // record.
  EXPECT_EQ(f.s.msgFile.read(39), std::string(128, '\0'));
  // Reading past the end must not lengthen the file.
  EXPECT_EQ(f.file("rbbs/msgs/TRADEM.DEF").size(), 128u);
}

TEST(Checkpoint, MissingMessageFileIsAnErrorAndNotCreated) {
  Fixture f(bare());
  f.s.CONFNAME = "RADIO";
  try {
    GETHIGHMSGNUM(f.s);
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, ERR_FILE_NOT_FOUND);
  }
  // GETHIGHMSGNUM sets its own name first and CHECKPOINT would set another, so this name shows
  // that the open failed.
  EXPECT_EQ(f.s.ROUTINE, "OPENMSGFILE");
  EXPECT_FALSE(fileExists(f.path("rbbs/msgs/RADIOM.DEF")));
}

TEST(UpdateTheCheckpoint, WritesFromTheFieldsFirstPosition) {
  struct Case {
    const char* what;
    std::string high, next;  // fields before
    int highmsg, nextrec;    // session values before
    std::string highAfter, nextAfter;
  };
  // In the fourth case the session's 41 becomes " 42", three characters laid over " 500    ". The
  // second 0 of the old number stays, which gives " 420    ".
  const std::vector<Case> cases = {
      {"plain", " 41     ", " 300   ", 41, 300, " 42     ", " 301   "},
      {"shorter text keeps the old characters", "ABCDEFGH", "9876543", 41, 300, " 42DEFGH", " 301543"},
      {"a digit more takes one more position", " 9999   ", " 9999  ", 9999, 9999, " 10000  ", " 10000 "},
      {"the session's numbers, not the file's", " 500    ", " 900   ", 41, 300, " 420    ", " 301   "},
      {"a number that fills the field", "        ", "       ", 9999998, 999998, " 9999999", " 999999"},
  };
  for (const auto& c : cases) {
    Fixture f(bare());
    const std::string before = checkpoint(c.high, c.next, " 1");
    // A second record of other bytes shows whether the write stays within record 1.
    writeFile(f.path("rbbs/msgs/MESSAGES"), before + std::string(128, 'm'));
    f.s.CONFNAME = "MAIN";
    OPENMSGFILE(f.s);
    // Set after the open and without CHECKPOINT, so the numbers counted up are the session's and
    // not those in the file.
    f.s.HIGHMSG = c.highmsg;
    f.s.NEXTREC = c.nextrec;
    UPDATETHECHECKPOINT(f.s);
    f.s.msgFile.close();
    EXPECT_EQ(f.s.ROUTINE, "UPDATETHECHECKPOINT");
    EXPECT_EQ(f.s.HIGHMSG, c.highmsg + 1) << c.what;
    EXPECT_EQ(f.s.NEXTREC, c.nextrec + 1) << c.what;
    std::string expected = before;
    expected.replace(0, 8, c.highAfter.substr(0, 8));
    expected.replace(74, 7, c.nextAfter.substr(0, 7));
    std::string after = f.file("rbbs/msgs/MESSAGES");
    // The expected record starts from the one before, so the # bytes outside the two fields are
    // compared as well.
    EXPECT_EQ(after.substr(0, 128), padRight(expected, 128)) << c.what;
    EXPECT_EQ(after.substr(128), std::string(128, 'm')) << c.what;
  }
}

}  // namespace
}  // namespace volmar
