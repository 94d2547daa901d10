// The host-file builders: other tests trust these bytes, so the layouts are
// checked against literal records here.
#include "tools/sample/hostfiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/mbf.h"
#include "common/text.h"
#include "tools/sample/sample.h"

namespace volmar {
namespace {

struct TempDir {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("volmar-hostfiles-" + std::to_string(::getpid()));
  TempDir() { std::filesystem::create_directories(dir); }
  ~TempDir() { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name) const { return (dir / name).string(); }
};

TEST(HostFiles, MessageHeaderAndTextBytes) {
  SampleMessage m;
  m.number = 12345;  // does not fit four positions: its first four digits
  m.status = '*';
  m.from = "JANE SYSOP";
  m.to = "JOHN SMITH";
  m.subject = "A subject longer than twenty-five characters";
  m.password = "^READ^";
  m.killed = true;
  m.level = 0x0102;
  m.readStamp = std::string("\x05\x10\x5D\x15\x04\x00", 6);
  m.lines = {"first", std::string(130, 'x')};
  std::string r = messageRecords(m);
  ASSERT_EQ(r.size(), 3 * 128u);
  std::string expected = "*1234JANE SYSOP" + std::string(21, ' ') + "JOHN SMITH" + std::string(12, ' ') +
                         "21:04:00 05-16-93A subject longer than twe^READ^" + std::string(9, ' ') + "\xE2" +
                         "3   " + "\x02\x01" + std::string("\x05\x10\x5D\x15\x04\x00", 6);
  EXPECT_EQ(r.substr(0, 128), expected);
  std::string text = "first\xE3" + std::string(130, 'x') + "\xE3";
  EXPECT_EQ(r.substr(128), padRight(text, 256));
}

TEST(HostFiles, MessageFileCheckpointAndLayout) {
  TempDir tmp;
  std::string path = tmp.file("M.DEF");
  SampleMessage a, b;
  a.number = 7;
  b.number = 9;
  b.lines = {};
  writeMessageFile(path, {a, b}, 2);
  std::string f = readFile(path);
  // checkpoint, 2 node records, a (header + 1 text), b (header only)
  ASSERT_EQ(f.size(), 6 * 128u);
  std::string cp = f.substr(0, 128);
  EXPECT_EQ(cp.substr(0, 8), " 9      ");
  EXPECT_EQ(cp.substr(74, 7), " 7     ");
  EXPECT_EQ(cp.substr(126, 2), " 2");
  EXPECT_EQ(f.substr(3 * 128, 5), " 7   ");
  EXPECT_EQ(f.substr(5 * 128 + 116, 4), "1   ");
  EXPECT_EQ(static_cast<unsigned char>(f[5 * 128 + 115]), 0xE1);
}

TEST(HostFiles, UserRecordFieldsAndPlacement) {
  TempDir tmp;
  std::string path = tmp.file("U.DEF");
  SampleUser u;
  u.name = "JOHN SMITH";
  u.level = 50;
  u.lastRead = -2;
  u.stat1 = 3;
  u.stat3 = 0x1234;
  u.stat5 = 6;
  u.stat2 = 10;
  u.stat4 = 12345;
  // JOHN SMITH in 500 records: home 293, then 90. A reusable record at 293
  // puts him at 90, where the lookup goes on past the reusable one.
  writeUserFile(path, {u}, 500, {293});
  std::string f = readFile(path);
  ASSERT_EQ(f.size(), 500 * 128u);
  EXPECT_EQ(f.substr(292 * 128, 31), padRight("NEWUSER  ", 31));
  std::string rec = f.substr(89 * 128, 128);
  EXPECT_EQ(rec.substr(0, 31), padRight("JOHN SMITH", 31));
  EXPECT_EQ(getInt16(rec, 46), 50);
  EXPECT_EQ(rec.substr(48, 4), std::string("\x03\x00\xFE\xFF", 4));
  EXPECT_EQ(rec.substr(62, 24), padRight("BOSTON, MA", 24));
  EXPECT_EQ(rec.substr(97, 8), std::string("\x00\x00\x20\x84\x00\xE4\x40\x8E", 8));
  EXPECT_EQ(rec.substr(105, 8), "05-10-93");
  EXPECT_EQ(rec.substr(122, 4), std::string("\x34\x12\x06\x00", 4));
  EXPECT_EQ(f.substr(0, 128), std::string(128, ' '));  // never used
}

TEST(HostFiles, CollidingNamesFollowTheProbe) {
  // AL KO in 64 records: home 52, step 63. When 52 is taken the caller goes
  // to the next probe, 51; a full file has no place at all.
  std::vector<bool> taken(65, false);
  EXPECT_EQ(placeUser("AL KO", 64, taken), 52);
  taken[52] = true;
  EXPECT_EQ(placeUser("AL KO", 64, taken), 51);
  std::vector<bool> full(65, true);
  EXPECT_THROW(placeUser("AL KO", 64, full), std::runtime_error);
}

}  // namespace
}  // namespace volmar
