// The news extract and the bulletin copies.
#include <gtest/gtest.h>

#include "testing/packet.h"
#include "door/packet/workfiles.h"
#include "door/core/paths.h"

namespace volmar {
namespace {

using namespace volmar::testing;

// Every line gets its CR LF, the last one too: {"NEWS", ""} becomes "NEWS\r\n\r\n", and an empty
// list gives an empty text.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

struct NewsCase {
  const char* what;
  // Column where a date starts, counted from 1: the cases use 1 for dates at the start of the line
  // and 3 for dates after two blanks. At -1 the whole file is expected, dated or not.
  int column;
  std::vector<std::string> news;
  std::vector<std::string> expected;  // empty: no news file in the packet
  // The expected NEWSDATED. It stays 0 at column -1 although a file is made, so it cannot stand in
  // for NEWSMADE.
  int dated;
};

TEST(News, WhatIsCopied) {
  // In the second case 05-01-93 stays but its text "  old" goes, 05-16-93 goes with its text, and
  // from 05-17-93 on everything is kept. In the third, 00-11-22 does not count as the first dated
  // line, while the later 00-01-80 does count as dated and ends the copying, so "  b" is absent.
  const std::vector<NewsCase> cases = {
      {"no dated line: nothing new", 1, {"NEWS", "Nothing dated here"}, {}, 0},
      {"the first dated line stays, old sections go, the scan date is new", 1,
       {"NEWS", "05-01-93 first", "  old", "05-16-93 day before", "  older", "05-17-93 today", "  new", ""},
       {"NEWS", "05-01-93 first", "05-17-93 today", "  new", ""}, 1},
      {"only the first dated line needs a month", 3,
       {"  00-11-22 no month", "  05-20-93 first", "  a", "  00-01-80 old section", "  b"},
       {"  00-11-22 no month", "  05-20-93 first", "  a"}, 1},
      {"the whole file at column -1", -1, {"NEWS", "Nothing dated here"}, {"NEWS", "Nothing dated here"}, 0},
      {"a byte-order mark in front is read past", -1, {"\xEF\xBB\xBFNEWS", "Nothing dated here"},
       {"NEWS", "Nothing dated here"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacketFixture f;
    plainScreen(f);
    f.s.NEWSDATECOL = c.column;
    writeFile(f.path("rbbs/NEWS.TXT"), crlf(c.news));
    CREATETHENEWSFILE(f.s);
    EXPECT_EQ(f.s.NEWSDATED, c.dated);
    EXPECT_EQ(f.s.NEWSMADE, c.expected.empty() ? 0 : 1);
    if (c.expected.empty()) {
      EXPECT_FALSE(fileExists(f.path("door/TMP/NEWS")));
      EXPECT_EQ(f.screen(), "Creating the news file...\r\nThere have been no new news items since the date selected!\r\n\r\n");
    } else {
      EXPECT_EQ(f.file("door/TMP/NEWS"), crlf(c.expected));
      EXPECT_EQ(f.screen(), "Creating the news file...\r\n");
    }
    // The last 19 characters are this line with its CR LF. It is expected in every case, even when
    // no news file was made.
    EXPECT_EQ(f.log().substr(f.log().size() - 19), "---NEWS file sent\r\n");
  }
}

TEST(News, AnEmptyFileCountsAsMadeAtColumnMinusOne) {
  PacketFixture f;
  f.s.NEWSDATECOL = -1;
  writeFile(f.path("rbbs/NEWS.TXT"), "");
  CREATETHENEWSFILE(f.s);
  EXPECT_EQ(f.s.NEWSMADE, 1);
  EXPECT_TRUE(fileExists(f.path("door/TMP/NEWS")));
  EXPECT_EQ(f.file("door/TMP/NEWS"), "");
}

TEST(News, AMissingNewsFileIsAnError) {
  PacketFixture f;
  std::remove(f.path("rbbs/NEWS.TXT").c_str());
  try {
    CREATETHENEWSFILE(f.s);
    // Reached only when the call returns normally; without it the test would pass though nothing
    // was thrown.
    ADD_FAILURE() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, 53);
    EXPECT_EQ(f.s.ROUTINE, "CREATETHENEWSFILE");
  }
}

TEST(Bulletins, WhichCandidatesAreCopied) {
  struct Case {
    std::string listed;  // columns 1-9 of the directory line
    std::string date;
    std::string file;    // the bulletin file, in the bulletin folder
    const char* copy;    // the packet file, or nullptr
  };
  // The digits after the prefix become the extension, so BULLET12 gives BLT-0.12, and a lower-case
  // name is accepted. A letter after the digits, or no digits at all, rules a name out even when
  // its date fits.
  const std::vector<Case> cases = {
      {"BULLET7  ", "05-17-93", "BULLET7", "BLT-0.7"},     // dated on the scan date
      {"BULLET12 ", "05-18-93", "BULLET12", "BLT-0.12"},
      {"bullet9  ", "05-17-93", "BULLET9", "BLT-0.9"},
      {"BULLET8  ", "05-16-93", "BULLET8", nullptr},       // a day earlier
      {"BULLET7G ", "05-17-93", "BULLET7G", nullptr},
      {"BULLET7C ", "05-17-93", "BULLET7C", nullptr},
      {"BULLET1g ", "05-17-93", "BULLET1G", nullptr},
      {"BULLET   ", "05-17-93", "BULLET", nullptr},        // the prefix alone
      {"BULLETS  ", "05-17-93", "BULLETS", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    PacketFixture f;
    writeFile(f.path("rbbs/blt/" + c.file), "Bulletin " + c.file + "\r\nsecond line\r\n");
    DECIDEONBLT(f.s, c.listed, c.date);
    EXPECT_EQ(f.s.BULLETINSMADE, c.copy ? 1 : 0);
    if (c.copy) {
      EXPECT_EQ(f.file(std::string("door/TMP/") + c.copy), "Bulletin " + c.file + "\r\nsecond line\r\n");
    }
    // A refused name must leave no copy under any extension, which the flag alone would not show.
    EXPECT_TRUE(dosGlob(f.s, f.s.WORKDIR + "blt-0.*").empty() == (c.copy == nullptr));
  }
}

TEST(Bulletins, NewBulletinsOfTheSampleFolder) {
  // The sample's bulletins: the menu, 1 (with G and C editions) of 05-17-93,
  // 2 of 05-16-93 and 3 of 05-01-93.
  // Either separator may end the folder part of the name prefix.
  for (const char* folder : {"C:\\RBBS\\BLT\\BULLET", "C:/RBBS/BLT/BULLET", "C:\\RBBS/BLT/BULLET"}) {
    SCOPED_TRACE(folder);
    PacketFixture f;
    plainScreen(f);
    f.s.BULLETINPATH = folder;
    f.s.SCANDATE = "05-16-93";
    BLTSINCELASTCALL(f.s);
    std::vector<std::string> copies;
    // The pattern takes in the whole work folder, so a stray file fails the test too. With this
    // scan date bulletin 2 is just new enough.
    for (const auto& p : dosGlob(f.s, f.s.WORKDIR + "*.*")) copies.push_back(dosName(p));
    EXPECT_EQ(copies, (std::vector<std::string>{"BLT-0.1", "BLT-0.2"}));
    EXPECT_EQ(f.file("door/TMP/BLT-0.2"), f.file("rbbs/blt/BULLET2"));
    EXPECT_EQ(f.screen(), "Gathering the new bulletins...\r\n");
    EXPECT_EQ(f.log().substr(f.log().size() - 19), "---BULLETINS sent\r\n");
  }

  // A fixture of its own, so that copies from the loop cannot upset the check for an empty folder.
  PacketFixture later;
  plainScreen(later);
  later.s.SCANDATE = "05-18-93";
  BLTSINCELASTCALL(later.s);
  EXPECT_EQ(later.s.BULLETINSMADE, 0);
  EXPECT_TRUE(dosGlob(later.s, later.s.WORKDIR + "*.*").empty());
  EXPECT_EQ(later.screen(),
            "Gathering the new bulletins...\r\nThere have been no new bulletins since the date selected!\r\n\r\n");
}

}  // namespace
}  // namespace volmar
