// The chain of message headers: true numbers past the four digits a header
// keeps, and the door's copy of the chain, trusted only while it fits the
// file it was made from.
#include "door/host/headerchain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar {
namespace {

TEST(HeaderChain, NumbersPastFourDigits) {
  struct Case {
    long previous, stored, highest, after;
  };
  const std::vector<Case> cases = {
      {0, 1, 5, 1},               // the first message
      {41, 42, 100, 42},          // the common case
      {9999, 1000, 10100, 10000},  // 10,000 follows 9,999
      {10000, 1000, 10100, 10001},
      {10009, 1001, 10100, 10010},  // 10,010 is the first to read 1001
      {10099, 1010, 10100, 10100},
      {10009, 1002, 10100, 10020},  // 10,010 to 10,019 gone
      {99999, 1000, 100050, 100000},
      {1000, 1000, 1500, 1000},    // a number given twice, not a count past 9,999
      {9999, 1000, 9999, 1000},    // the checkpoint allows no more
      {50, 7, 100, 7},              // lower and short: the file's own order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.previous) + " then " + std::to_string(c.stored));
    EXPECT_EQ(numberAfter(c.previous, c.stored, c.highest), c.after);
  }
  // Counting back from a known number.
  EXPECT_EQ(numberBefore(10001, 1000), 10000);
  EXPECT_EQ(numberBefore(10000, 9999), 9999);
  EXPECT_EQ(numberBefore(10500, 1049), 10499);
  EXPECT_EQ(numberBefore(10500, 1050), 1050);  // nothing of 10,500 to 10,509 lies below
  EXPECT_EQ(numberBefore(43, 42), 42);
}

SampleOptions bare() {
  SampleOptions o;
  o.writeExtras = false;
  return o;
}

SampleMessage message(int number, int textRecords = 1) {
  SampleMessage m;
  m.number = number;
  m.lines = {"Text of " + std::to_string(number)};
  m.textRecords = textRecords;
  return m;
}

std::vector<SampleMessage> numbered(int first, int last, int (*records)(int) = [](int) { return 1; }) {
  std::vector<SampleMessage> ms;
  for (int n = first; n <= last; ++n) ms.push_back(message(n, records(n)));
  return ms;
}

// Where the messages lie as the writer of the file put them.
std::vector<MessageAt> placed(const std::vector<SampleMessage>& ms, int nodeRecords = 1) {
  std::vector<MessageAt> out;
  int record = nodeRecords + 2;
  for (const SampleMessage& m : ms) {
    out.push_back({record, m.number});
    record += static_cast<int>(messageRecords(m).size() / 128);
  }
  return out;
}

struct ChainFixture : Fixture {
  ChainFixture() : Fixture(bare()) {}
  std::string messageFile() { return path("rbbs/msgs/PCTECHM.DEF"); }
  void write(const std::vector<SampleMessage>& ms, int nodeRecords = 1) {
    writeMessageFile(messageFile(), ms, nodeRecords);
  }
  HeaderChain chain() {
    s.CONFNAME = "PCTECH";
    GETHIGHMSGNUM(s);
    OPENMSGFILE(s);
    s.msgRecordsRead = 0;
    HeaderChain c = messageChain(s);
    s.msgFile.close();
    return c;
  }
};

TEST(HeaderChain, AConferencePast9999KnowsItsNumbers) {
  ChainFixture f;
  const std::vector<SampleMessage> ms = numbered(1, 10100, [](int n) { return 1 + n % 3; });
  f.write(ms);
  ASSERT_EQ(f.file("rbbs/msgs/PCTECHM.DEF").substr(128 * static_cast<size_t>(placed(ms).back().record - 1), 5),
            " 1010");
  HeaderChain c = f.chain();
  EXPECT_EQ(c.messages, placed(ms));
  EXPECT_EQ(c.walkedFrom, 0u);
  EXPECT_EQ(c.firstAbove(9990), 9990u);

  // A file that begins past 9,999 (the older messages packed away): the
  // count from its first header alone would read 10,500 as 1,050, the
  // checkpoint's highest number sets it right.
  const std::vector<SampleMessage> late = numbered(10500, 10620);
  f.write(late);
  EXPECT_EQ(f.chain().messages, placed(late));
}

// What another node, the host or the sysop may do to the file between two
// scans; the chain is the file's as it then is, whatever the copy says.
TEST(HeaderChain, TheCopyIsTrustedOnlyWhileItFits) {
  auto withRecords = [](std::vector<SampleMessage> ms, int number, int records) {
    for (auto& m : ms)
      if (m.number == number) m.textRecords = records;
    return ms;
  };
  const std::vector<SampleMessage> base = numbered(1, 300, [](int n) { return 1 + n % 4; });
  struct Change {
    const char* what;
    std::vector<SampleMessage> after;  // the file's messages afterwards
    long mostReads;                    // records the second walk may read
    std::string copyBytes = "";        // when not empty: what the copy is made to hold
  };
  std::vector<SampleMessage> appended = base;
  for (int n = 301; n <= 320; ++n) appended.push_back(message(n, 2));
  std::vector<SampleMessage> packed;
  for (const auto& m : base)
    if (m.number % 5 != 0) packed.push_back(m);
  std::vector<SampleMessage> packedAndGrown = packed;
  for (int n = 301; n <= 400; ++n) packedAndGrown.push_back(message(n, 3));
  const std::vector<Change> changes = {
      {"nothing", base, 3},
      {"the host added 20 messages", appended, 3 + 20},
      {"the host packed the file", packed, 1000},
      {"packed, then grown past its old length", packedAndGrown, 1000},
      {"replaced by a file of other counts", withRecords(base, 150, 5), 1000},
      {"replaced by a file whose last message grew", withRecords(base, 300, 9), 1000},
      {"a copy cut short", base, 1000, "cut"},
      {"a copy with a byte changed", base, 1000, "flip"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ChainFixture f;
    f.write(base);
    ASSERT_EQ(f.chain().messages, placed(base));
    const std::string copy = f.path("door/PCTECHM.VHX");
    ASSERT_TRUE(fileExists(copy));
    f.write(c.after);
    if (c.copyBytes == "cut") writeFile(copy, f.file("door/PCTECHM.VHX").substr(0, 100));
    if (c.copyBytes == "flip") {
      std::string bytes = f.file("door/PCTECHM.VHX");
      bytes[bytes.size() / 2] ^= 1;
      writeFile(copy, bytes);
    }
    HeaderChain again = f.chain();
    EXPECT_EQ(again.messages, placed(c.after));
    EXPECT_LE(f.s.msgRecordsRead, c.mostReads);
    // The copy fits the file again for the next scan.
    f.chain();
    EXPECT_LE(f.s.msgRecordsRead, 3);
  }
}

// Another node read a later checkpoint and remembered messages this scan's
// checkpoint does not show yet: they are not taken.
TEST(HeaderChain, ACopyIsNotTrustedPastTheCheckpoint) {
  ChainFixture f;
  const std::vector<SampleMessage> ms = numbered(1, 60);
  f.write(ms);
  f.chain();
  std::string file = f.file("rbbs/msgs/PCTECHM.DEF");
  file.replace(0, 8, padRight(" 55", 8));  // the checkpoint as it read before the last five
  writeFile(f.messageFile(), file);
  HeaderChain c = f.chain();
  const std::vector<MessageAt> all = placed(ms);
  EXPECT_EQ(c.messages, std::vector<MessageAt>(all.begin(), all.begin() + 55));
}

// No folder for the copy: every scan walks, once the log has said so.
TEST(HeaderChain, WithoutItsCopyTheChainIsWalked) {
  ChainFixture f;
  const std::vector<SampleMessage> ms = numbered(1, 40);
  f.write(ms);
  f.s.PROFILEFILE = "C:\\NOWHERE\\VOLMAR.PRO";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(f.chain().messages, placed(ms));
    EXPECT_EQ(f.s.msgRecordsRead, 40);
  }
  const std::string log = f.file("door/VOLMAR.LOG");
  const std::string line = "---Header index for PCTECH not kept";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));
}

// HEADERINDEX names the copies' folder (a group-writable one, where the
// profile file's folder is the sysop's alone).
TEST(HeaderChain, TheCopyGoesWhereTheSysopSays) {
  ChainFixture f;
  const std::vector<SampleMessage> ms = numbered(1, 40);
  f.write(ms);
  const std::string folder = f.path("index");
  ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
  f.s.settings.headerIndexFolder = folder;
  EXPECT_EQ(f.chain().messages, placed(ms));
  EXPECT_TRUE(fileExists(folder + "/PCTECHM.VHX"));
  EXPECT_FALSE(fileExists(f.path("door/PCTECHM.VHX")));
  EXPECT_EQ(f.chain().messages, placed(ms));
  EXPECT_LE(f.s.msgRecordsRead, 2);
}

}  // namespace
}  // namespace volmar
