#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "common/text.h"
#include "testing/select_host.h"

namespace volmar {
namespace {

const char* kProfile = "door/VOLMAR.PRO";

std::string blanks(size_t n) { return std::string(n, ' '); }

// A stored block: the header, then 32 conference records of which the first
// holds `groups` (each a 10-character group) and the rest are blank.
std::string block(const std::string& name, const std::string& protocol, const std::string& flags,
                  const std::string& colours, const std::string& since, const std::string& hot,
                  const std::string& groups = "") {
  profile::Header h{name, protocol, flags.substr(0, 1), flags.substr(1, 1), flags.substr(2, 1),
                    flags.substr(3, 1), flags.substr(4, 1), colours, since, hot};
  std::string b = profile::buildHeader(h) + padRight(groups, 80);
  for (int k = 2; k <= 32; ++k) b += blanks(80);
  return b;
}

std::string otherCaller(const std::string& name) {
  return block(name, "Xmodem", "YYYYY", "BBBBBB", "01-01-90", "Y", "MAIN   A  SYSOP  A  ");
}

std::string record(const std::string& file, int n) { return file.substr(static_cast<size_t>(n - 1) * 80, 80); }

TEST(Profile, StoreWritesTheBlockAndASecondStoreRewritesIt) {
  Fixture f(bareHost());
  f.s.PROTOCOL = "Zmodem";
  f.s.BULLETINPREF = "Y";
  f.s.NEWSPREF = "N";
  f.s.FILESPREF = "Y";
  f.s.EXPERTMODE = "Y";
  f.s.HOTKEYS = "Y";
  f.s.SINCEDATE = "SINCE LC";
  f.s.COLORCODES = "WYBRGY";
  f.s.CONFSEL[1] = "S";
  f.s.CONFSEL[2] = "007";
  f.s.CONFSEL[4] = "A";
  f.s.SELCOUNT = 3;
  SAVEPROFILE(f.s);
  std::string file = f.file(kProfile);
  ASSERT_EQ(file.size(), 33u * 80);
  EXPECT_EQ(record(file, 1), "JOHN SMITH" + blanks(25) + "Zmodem    " + "YNYNY" + "WYBRGY" + "SINCE LC" + "Y" +
                                 blanks(15));
  // A count is stored by its value; number 6 has no conference and stays
  // blank.
  EXPECT_EQ(record(file, 2), "MAIN   S  SYSOP  7  PCTECH    RADIO  A  PRIVATE   " + blanks(10) + "TRADE     " +
                                 blanks(10));
  for (int r = 3; r <= 33; ++r) ASSERT_EQ(record(file, r), blanks(80)) << r;
  EXPECT_EQ(f.s.PROFILEFOUND, 1);
  EXPECT_EQ(f.s.PROFILEREC, 1);

  f.s.PROTOCOL = "Ymodem";
  SAVEPROFILE(f.s);
  file = f.file(kProfile);
  ASSERT_EQ(file.size(), 33u * 80);
  EXPECT_EQ(record(file, 1).substr(35, 10), "Ymodem    ");
  EXPECT_EQ(f.log(), "---Saved PROFILE\r\n---Saved PROFILE\r\n");
  EXPECT_EQ(f.screen(), "\r\nStoring your profile on VOLMAR TEST BBS ... \r\n"
                        "\r\nStoring your profile on VOLMAR TEST BBS ... \r\n");
}

TEST(Profile, StoreAfterRecallRewritesInPlace) {
  Fixture f(bareHost());
  std::string before = otherCaller("AL JONES") + block("JOHN SMITH", "Xmodem", "NNNNN", "WYyRGY", "01-02-93", "N") +
                       otherCaller("MARY ANN LEE");
  writeFile(f.path(kProfile), before);
  RECALLPROFILE(f.s);
  ASSERT_EQ(f.s.PROFILEREC, 34);
  f.s.PROTOCOL = "Zmodem";
  f.s.CONFSEL[7] = "MS";
  SAVEPROFILE(f.s);
  std::string after = f.file(kProfile);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 33 * 80), before.substr(0, 33 * 80));
  EXPECT_EQ(after.substr(66 * 80), before.substr(66 * 80));
  EXPECT_EQ(record(after, 34).substr(35, 10), "Zmodem    ");
  EXPECT_EQ(record(after, 35).substr(60, 10), "TRADE  MS ");
}

TEST(Profile, NameMustMatchTheWholeField) {
  Fixture f(bareHost());
  f.s.USERNAME = "AL JONES";
  writeFile(f.path(kProfile), block("AL JONESY", "Zmodem", "YYYYY", "WYyRGY", "01-02-93", "Y") +
                                  block("AL JONES", "Ymodem", "NNNNN", "WYyRGY", "03-04-93", "N"));
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEREC, 34);
  EXPECT_EQ(f.s.PROTOCOL, "Ymodem");
  EXPECT_EQ(f.s.SINCEDATE, "03-04-93");
}

TEST(Profile, RecallSetsEveryPreference) {
  Fixture f(bareHost("1"));  // colour on from the drop file
  writeHostConference(f, {"MAIN", 0, 0, true, "04-30-93"});
  f.s.HOTKEYS = "Y";
  // Blank hot-keys column (a converted profile) and "SINCE LC".
  writeFile(f.path(kProfile), block("JOHN SMITH", "Ymodem-G", "YNYNY", "gYyRGY", "SINCE LC", " "));
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROTOCOL, "Ymodem-G");
  EXPECT_EQ(f.s.BULLETINPREF, "Y");
  EXPECT_EQ(f.s.NEWSPREF, "N");
  EXPECT_EQ(f.s.FILESPREF, "Y");
  EXPECT_EQ(f.s.ANSI, "N");
  EXPECT_EQ(f.s.ANSIYELLOW, "");  // the stored choice overrides the drop file
  EXPECT_EQ(f.s.BORDERCOLOR, "");
  EXPECT_EQ(f.s.EXPERTMODE, "Y");
  EXPECT_EQ(f.s.COLORCODES, "gYyRGY");
  EXPECT_EQ(f.s.SINCEDATE, "SINCE LC");
  EXPECT_EQ(f.s.SCANDATE, "04-30-93");
  EXPECT_EQ(f.s.HOTKEYS, "N");
  EXPECT_EQ(f.s.QUIETRECALL, 0);
  // Quiet: the reset of the colour switch and one line end, nothing else.
  EXPECT_EQ(f.screen(), "\x1b[0m\x1b[33m\x1b[0m\x1b[37m\x1b[40m\r\n");
  EXPECT_EQ(f.log(), "---Recalled PROFILE\r\n");
}

TEST(Profile, RecallWithoutABlockKeepsEverythingButTheColours) {
  Fixture f(bareHost("1"));
  writeFile(f.path(kProfile), otherCaller("AL JONES"));
  f.s.PROTOCOL = "Zmodem";
  f.s.NEWSPREF = "Y";
  f.s.COLORCODES = "BBBBBB";
  ASSIGNTHECOLORCHOICES(f.s);
  f.s.CONFSEL[2] = "A";
  f.s.CONFSEL[3] = "S";
  f.s.SELCOUNT = 2;
  f.s.QUIETRECALL = 0;
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEFOUND, 0);
  EXPECT_EQ(f.s.COLORCODES, "WYyRGY");
  EXPECT_EQ(f.s.BORDERCOLOR, DefaultColours().B);
  EXPECT_EQ(f.s.PROTOCOL, "Zmodem");
  EXPECT_EQ(f.s.NEWSPREF, "Y");
  EXPECT_EQ(f.s.CONFSEL[2], "A");
  EXPECT_EQ(f.s.CONFSEL[3], "S");
  // The kept selections still count, or the download would skip them.
  EXPECT_EQ(f.s.SELCOUNT, 2);
  EXPECT_EQ(f.screen(), "");
}

TEST(Profile, MissingFileIsCreatedEmpty) {
  Fixture f(bareHost());
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEFOUND, 0);
  EXPECT_TRUE(fileExists(f.path(kProfile)));
  EXPECT_EQ(f.file(kProfile), "");
  SAVEPROFILE(f.s);
  EXPECT_EQ(f.file(kProfile).size(), 33u * 80);
  EXPECT_EQ(f.s.PROFILEREC, 1);
}

TEST(Profile, SelectionsFollowTheConferenceNames) {
  SampleOptions o = bareHost();
  // SYSOP listed twice; TRADE renumbered; PCTECH not in the block.
  o.conferences = {{1, "MAIN"}, {2, "SYSOP"}, {3, "SYSOP"}, {4, "PCTECH"}, {9, "TRADE"}};
  Fixture f(o);
  f.s.CONFSEL[4] = "AY";
  writeFile(f.path(kProfile), block("JOHN SMITH", "Xmodem", "NNNNN", "WYyRGY", "01-02-93", "N",
                                    "MAIN      SYSOP  25 GONE   A  " + blanks(30) + "TRADE  MS "));
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.CONFSEL[1], " ");
  EXPECT_EQ(f.s.CONFSEL[2], "25");
  EXPECT_EQ(f.s.CONFSEL[3], "25");
  EXPECT_EQ(f.s.CONFSEL[4], "AY");
  EXPECT_EQ(f.s.CONFSEL[9], "MS");
  EXPECT_EQ(f.s.SELCOUNT, 4);
}

TEST(Profile, RoundTripThroughANewSession) {
  std::string stored;
  {
    Fixture f(bareHost("1"));
    f.s.PROTOCOL = "Zmodem";
    f.s.BULLETINPREF = "Y";
    f.s.FILESPREF = "Y";
    f.s.EXPERTMODE = "Y";
    f.s.HOTKEYS = "Y";
    f.s.SINCEDATE = f.s.SCANDATE = "03-15-93";
    f.s.COLORCODES = "cMbRGw";
    ASSIGNTHECOLORCHOICES(f.s);
    f.s.CONFSEL[1] = "MS";
    f.s.CONFSEL[4] = "999";
    f.s.CONFSEL[7] = "A";
    f.s.SELCOUNT = 3;
    SAVEPROFILE(f.s);
    stored = f.file(kProfile);
  }
  Fixture g(bareHost("0"));
  writeFile(g.path(kProfile), stored);
  Session& s = g.s;
  RECALLPROFILE(s);  // the start-up recall, quiet
  EXPECT_EQ(s.PROTOCOL, "Zmodem");
  EXPECT_EQ(s.BULLETINPREF, "Y");
  EXPECT_EQ(s.NEWSPREF, "N");
  EXPECT_EQ(s.FILESPREF, "Y");
  EXPECT_EQ(s.ANSI, "Y");
  EXPECT_EQ(s.EXPERTMODE, "Y");
  EXPECT_EQ(s.HOTKEYS, "Y");
  EXPECT_EQ(s.SINCEDATE, "03-15-93");
  EXPECT_EQ(s.SCANDATE, "03-15-93");
  EXPECT_EQ(s.COLORCODES, "cMbRGw");
  EXPECT_EQ(s.BORDERCOLOR, "\x1b[0m\x1b[36m");
  EXPECT_EQ(s.DATECOLOR, "\x1b[1m\x1b[35m");
  EXPECT_EQ(s.TIMECOLOR, "\x1b[0m\x1b[37m");
  for (int i = 1; i <= 7; ++i)
    EXPECT_EQ(s.CONFSEL[static_cast<size_t>(i)], i == 1 ? "MS" : i == 4 ? "999" : i == 7 ? "A" : " ") << i;
  EXPECT_EQ(s.SELCOUNT, 3);
  EXPECT_EQ(s.PROFILEREC, 1);
  EXPECT_EQ(g.screen(), s.TEXTCOLOR + "\r\n");  // nothing shown but the closing line end

  // A later recall is no longer quiet: the text and one spinner step per record.
  RECALLPROFILE(s);
  std::string screen = g.screen();
  const std::string T = s.TEXTCOLOR;
  std::string opening = T + "\r\n" + T + "\r\n" + T + "\x1b[32mRecalling your profile on \x1b[37mVOLMAR TEST BBS\x1b[32m ... ";
  EXPECT_EQ(screen.substr(0, opening.size()), opening);
  size_t spins = 0;
  for (size_t at = screen.find("\x1b[D"); at != std::string::npos; at = screen.find("\x1b[D", at + 1)) ++spins;
  EXPECT_EQ(spins, 33u);
}

TEST(Profile, DamagedRecordsLeaveAConsistentSession) {
  Fixture f(bareHost("1"));
  // Unknown protocol, flags outside Y/N, letters outside the colour table, a
  // scan date that is no date, scan types that are none; the block ends
  // after three of its records.
  std::string b = block("JOHN SMITH", "Kermit", std::string("?x\0Q-", 5), "Qx yR\x01", "99-99-99", "Z",
                        "MAIN   ZZ SYSOP  000PCTECH R  TRADE  5X ");
  f.s.CONFSEL[4] = "A";
  f.s.SINCEDATE = f.s.SCANDATE = "05-17-93";
  writeFile(f.path(kProfile), b.substr(0, 3 * 80 - 30));
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEFOUND, 1);
  EXPECT_EQ(f.s.PROTOCOL, "None");
  for (const std::string* flag : {&f.s.BULLETINPREF, &f.s.NEWSPREF, &f.s.FILESPREF, &f.s.ANSI,
                                  &f.s.EXPERTMODE, &f.s.HOTKEYS})
    EXPECT_EQ(*flag, "N");
  EXPECT_EQ(f.s.ANSIYELLOW, "");
  EXPECT_EQ(f.s.COLORCODES, "WYyyRY");
  EXPECT_EQ(f.s.SINCEDATE, "05-17-93");
  EXPECT_EQ(f.s.SCANDATE, "05-17-93");
  EXPECT_EQ(f.s.CONFSEL[1], " ");
  EXPECT_EQ(f.s.CONFSEL[2], " ");
  EXPECT_EQ(f.s.CONFSEL[3], " ");
  EXPECT_EQ(f.s.CONFSEL[4], "A");   // not named in the block
  EXPECT_EQ(f.s.CONFSEL[7], "5X");  // counts 5, as typed
  EXPECT_EQ(f.s.SELCOUNT, 2);
}

TEST(Profile, NewBlockAfterABlockCutShortStartsOnABlockBoundary) {
  Fixture f(bareHost());
  writeFile(f.path(kProfile), otherCaller("AL JONES").substr(0, 10 * 80));
  SAVEPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEREC, 34);
  EXPECT_EQ(f.file(kProfile).size(), 66u * 80);
  f.s.PROFILEFOUND = 0;
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEREC, 34);
}

TEST(Profile, FieldsLongerThanTheirColumnsAreCut) {
  Fixture f(bareHost());
  f.s.USERNAME = "BARTHOLOMEW JEREMIAH QUINCY-SMYTHE THE THIRD";
  SAVEPROFILE(f.s);
  EXPECT_EQ(record(f.file(kProfile), 1).substr(0, 35), f.s.USERNAME.substr(0, 35));
  f.s.PROFILEFOUND = 0;
  RECALLPROFILE(f.s);
  EXPECT_EQ(f.s.PROFILEFOUND, 1);
}

// Counts typed with leading zeros, or with a tail the download ignores, come
// back as the number the download would have used.
TEST(Profile, ACountComesBackAsTheSameNumber) {
  struct CountCase {
    std::string typed;
    std::string stored;  // columns 8-10 of the group
  };
  for (const CountCase& c : std::vector<CountCase>{
           {"0050", "50 "}, {"0007", "7  "}, {"007", "7  "}, {"999", "999"}, {"5X", "5  "}, {"000999", "999"}}) {
    Fixture f(bareHost());
    f.s.CONFSEL[3] = c.typed;
    SAVEPROFILE(f.s);
    EXPECT_EQ(record(f.file(kProfile), 2).substr(27, 3), c.stored) << c.typed;
    f.s.CONFSEL[3] = " ";
    RECALLPROFILE(f.s);
    EXPECT_EQ(textInt(f.s.CONFSEL[3]), textInt(c.typed)) << c.typed;
    EXPECT_EQ(f.s.SELCOUNT, 1) << c.typed;
  }
}

// Names that agree in their first seven letters are stored alike; each
// listed conference takes the stored group of the same rank among them.
TEST(Profile, NamesCutAlikeKeepTheirOwnSelections) {
  SampleOptions o = bareHost();
  o.conferences = {{1, "MAIN"}, {4, "HAMRADIO"}, {9, "HAMRADIX"}};
  {
    Fixture f(o);
    f.s.CONFSEL[4] = "A";
    f.s.CONFSEL[9] = "25";
    SAVEPROFILE(f.s);
    EXPECT_EQ(record(f.file(kProfile), 2).substr(30, 10), "HAMRADIA  ");
    EXPECT_EQ(record(f.file(kProfile), 3).substr(0, 10), "HAMRADI25 ");
    f.s.CONFSEL[4] = f.s.CONFSEL[9] = " ";
    RECALLPROFILE(f.s);
    EXPECT_EQ(f.s.CONFSEL[4], "A");
    EXPECT_EQ(f.s.CONFSEL[9], "25");
    EXPECT_EQ(f.s.SELCOUNT, 2);
  }
  struct MappingCase {
    std::vector<SampleConference> listed;
    std::string groups;  // the first conference record of the block
    std::vector<std::pair<int, std::string>> expected;
  };
  const std::string two = "HAMRADIA  HAMRADIS  ";  // stored at numbers 1 and 2
  for (const MappingCase& c : std::vector<MappingCase>{
           // Renumbered: the order among the alike names decides.
           {{{5, "HAMRADIO"}, {7, "HAMRADIX"}}, two, {{5, "A"}, {7, "S"}}},
           // One of them no longer listed: the first stored goes to the one left.
           {{{7, "HAMRADIX"}}, two, {{7, "A"}}},
           // Stored before the second was listed: it keeps its selection.
           {{{4, "HAMRADIO"}, {9, "HAMRADIX"}}, "HAMRADIA  ", {{4, "A"}, {9, "MS"}}},
           // One conference listed twice under one full name takes it at both.
           {{{4, "HAMRADIO"}, {6, "HAMRADIX"}, {9, "HAMRADIO"}}, two, {{4, "A"}, {6, "S"}, {9, "A"}}},
       }) {
    SampleOptions oc = bareHost();
    oc.conferences = c.listed;
    Fixture f(oc);
    for (const SampleConference& l : c.listed) f.s.CONFSEL[static_cast<size_t>(l.number)] = "MS";
    writeFile(f.path(kProfile), block("JOHN SMITH", "Xmodem", "NNNNN", "WYyRGY", "01-02-93", "N", c.groups));
    RECALLPROFILE(f.s);
    for (const auto& [number, value] : c.expected)
      EXPECT_EQ(f.s.CONFSEL[static_cast<size_t>(number)], value) << c.groups << " at " << number;
  }
}

TEST(Profile, MenuDispatch) {
  struct MenuCase {
    std::string keys;
    std::string log;
  };
  for (const MenuCase& c : std::vector<MenuCase>{{"S\r", "---Saved PROFILE\r\n"},
                                                 {"r\r", "---Recalled PROFILE\r\n"},
                                                 {"\r", ""},
                                                 {"X\r\r", ""}}) {
    Fixture f(bareHost());
    f.type(c.keys);
    PROFILE(f.s);
    EXPECT_EQ(readFile(f.path("door/VOLMAR.LOG")), c.log) << c.keys;
    EXPECT_TRUE(f.console->keys.empty());
  }
  Fixture f(bareHost("1"));
  f.type("\r");
  PROFILE(f.s);
  DefaultColours c;
  const std::string& T = c.T;
  EXPECT_EQ(f.screen(), T + T + c.B + "Profile SAVE/RECALL...\r\n" + T + "\r\n" + T + T + c.P + "S" + T +
                            ")tore profile\r\n" + c.P + "R" + T + ")ecall profile\r\n\r\n" + T + c.B +
                            "Enter your selection: " + T + "\r\n" + T + "\x1b[2J");
}

// Another node takes the lock on the whole file and appends its block; a
// store that starts meanwhile must wait and then append after it.
TEST(Profile, AppendWaitsForAnotherNodesAppend) {
  Fixture f(bareHost());
  std::string path = f.path(kProfile);
  writeFile(path, "");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &fl) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(300 * 1000);
    std::string other = otherCaller("AL JONES");
    if (pwrite(fd, other.data(), other.size(), 0) != static_cast<ssize_t>(other.size())) _exit(1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  SAVEPROFILE(f.s);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
  std::string file = f.file(kProfile);
  ASSERT_EQ(file.size(), 66u * 80);
  EXPECT_EQ(file.substr(0, 35), padRight("AL JONES", 35));
  EXPECT_EQ(f.s.PROFILEREC, 34);
  EXPECT_EQ(record(file, 34).substr(0, 35), padRight("JOHN SMITH", 35));
}

}  // namespace
}  // namespace volmar

namespace volmar {
namespace {

// Two whole visits: the first makes its choices at the main menu and stores
// them; the second, on an installation holding that profile file, starts with
// them in force and says nothing about it.
TEST(Profile, NextVisitStartsWithTheStoredChoices) {
  std::string stored;
  {
    Fixture f({}, false, false);
    // The banner's pause; then the choices, stored with P S; back to the BBS.
    f.console->type("\r" "T\rZ\r" "N\r" "S\rMAIN\rA\r\r" "M\rG\r\r" "P\rS\r" "R\r");
    EXPECT_EQ(runDoor(f.s, "0 " + f.path("door/")), 0);
    stored = f.file(kProfile);
    ASSERT_EQ(stored.size(), 33u * 80) << f.screen();
  }
  Fixture g({}, false, false);
  writeFile(g.path(kProfile), stored);
  g.console->type("\rR\r");  // the banner's pause, then back to the BBS
  EXPECT_EQ(runDoor(g.s, "0 " + g.path("door/")), 0);
  EXPECT_EQ(g.s.PROTOCOL, "Zmodem");
  EXPECT_EQ(g.s.NEWSPREF, "Y");
  EXPECT_EQ(g.s.COLORCODES, "WYBRGY");
  EXPECT_EQ(g.s.CONFSEL[1], "A");
  EXPECT_EQ(g.s.SELCOUNT, 1);
  EXPECT_EQ(g.s.PROFILEREC, 1);
  EXPECT_NE(g.log().find("---Recalled PROFILE\r\n"), std::string::npos);
  EXPECT_EQ(g.screen().find("Recalling your profile"), std::string::npos);
}

}  // namespace
}  // namespace volmar
