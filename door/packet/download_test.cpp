// The download driver: conferences in order, the ones the caller may not
// read, the extras question, the V command and when the pointers move.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/packet.h"
#include "testing/replies.h"

namespace volmar {
namespace {

using namespace volmar::testing;

void select(Fixture& f, int number, const std::string& scanType) {
  f.s.CONFSEL[static_cast<size_t>(number)] = scanType;
  ++f.s.SELCOUNT;
}

std::string packetPath(const Fixture& f) { return f.path("door/TMP/VOLTEST.QWK"); }

TEST(Download, NothingSelectedAndNoExtras) {
  PacketFixture f;
  plainScreen(f);
  std::string logBefore = f.log();
  DOWNLOAD(f.s);
  EXPECT_EQ(f.screen(), "\r\nDownloading mail from VOLMAR TEST BBS...\r\n");
  EXPECT_EQ(f.log(), logBefore + "---Downloaded MAIL\r\n");
  EXPECT_FALSE(fileExists(packetPath(f)));
  EXPECT_FALSE(fileExists(f.path("door/TMP/PERSONAL.NDX")));
}

TEST(Download, ConferencesInAscendingOrderAndPointersMoveInALocalSession) {
  PacketFixture f;
  plainScreen(f);
  writeConference(f, "PCTECH", messages(1, 2), {caller(f)});
  writeConference(f, "TRADE", {message(1, 2, "JOHN SMITH")}, {caller(f)});
  writeConference(f, "RADIO", messages(1, 4), {caller(f, 4)});
  select(f, 7, "A");
  select(f, 3, "A");
  select(f, 4, "S");
  DOWNLOAD(f.s);

  const std::string screen = f.screen();
  size_t pctech = screen.find("Searching for mail in the PCTECH conference...");
  size_t ham = screen.find("Searching for mail in the RADIO conference...\r\n<no messages found>\r\n");
  size_t trade = screen.find("Searching for mail in the TRADE conference...");
  ASSERT_NE(pctech, std::string::npos);
  ASSERT_NE(ham, std::string::npos);
  ASSERT_NE(trade, std::string::npos);
  EXPECT_LT(pctech, ham);
  EXPECT_LT(ham, trade);
  EXPECT_NE(f.log().find("---Downloaded MAIL\r\n---2 messages exported from PCTECH\r\n"
                         "---0 messages exported from RADIO\r\n---1 message exported from TRADE\r\n"),
            std::string::npos);

  // The packet stays in the work directory of a local session.
  EXPECT_EQ(zipNames(packetPath(f)),
            (std::set<std::string>{"003.NDX", "007.NDX", "CONTROL.DAT", "DOOR.ID", "EPILOG", "MESSAGES.DAT",
                                   "PERSONAL.NDX", "TOREADER.EXT", "WELCOME"}));
  EXPECT_EQ(f.s.PTRROWS, 3);
  EXPECT_EQ(pointerOf(f, "PCTECH"), 2);
  EXPECT_EQ(pointerOf(f, "RADIO"), 4);
  EXPECT_EQ(pointerOf(f, "TRADE"), 1);
  EXPECT_NE(f.log().find("---Updated HIGH message pointers"), std::string::npos);
}

// An archive that cannot be made (here: its name is taken by a folder) is
// no packet: the caller is told, the log says why, no pointer moves.
TEST(Download, APacketTheArchiverCannotMakeMovesNoPointer) {
  PacketFixture f;
  plainScreen(f);
  writeConference(f, "PCTECH", messages(1, 2), {caller(f)});
  select(f, 3, "A");
  ASSERT_EQ(::mkdir(f.path("door/TMP/VOLTEST.ZIP").c_str(), 0755), 0);
  const std::string users = f.file(userFileOf("PCTECH"));
  f.type("\r");
  DOWNLOAD(f.s);
  const std::string screen = f.screen();
  EXPECT_NE(screen.find("ZIP-ing up the file(s)..."), std::string::npos);
  EXPECT_NE(screen.find("\r\n\r\nERROR: the mail packet could not be made!\r\n"
                        "<high message pointer(s) will not be updated>\r\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(f.log().find("---The mail packet could not be made (archiver errorlevel 1)\r\n"), std::string::npos)
      << f.log();
  EXPECT_EQ(f.log().find("---Updated HIGH message pointers"), std::string::npos);
  EXPECT_EQ(f.file(userFileOf("PCTECH")), users);
  EXPECT_FALSE(fileExists(packetPath(f)));
}

TEST(Download, ConferencesTheCallerMayNotReadArePassedOver) {
  PacketFixture f;
  plainScreen(f);
  writeConference(f, "PCTECH", messages(1, 2), {caller(f)});
  writeConference(f, "RADIO", messages(1, 2), {caller(f, 0, 5)});  // below USERSECLEVEL 10
  SampleUser other;
  other.name = "MARY ANN LEE";
  writeConference(f, "PRIVATE", messages(1, 2), {other});
  select(f, 3, "A");
  select(f, 4, "A");
  select(f, 5, "A");
  DOWNLOAD(f.s);
  EXPECT_NE(f.screen().find("\r\nYou are not allowed to read mail in the RADIO conference..."), std::string::npos);
  EXPECT_NE(f.screen().find("\r\nYou are not in the PRIVATE conference...\r\n"), std::string::npos);
  EXPECT_EQ(f.screen().find("Searching for mail in the RADIO"), std::string::npos);
  EXPECT_EQ(f.s.PTRROWS, 1);
  EXPECT_EQ(pointerOf(f, "RADIO"), 0);
  EXPECT_EQ(zipNames(packetPath(f)).count("004.NDX"), 0u);
}

TEST(Download, NoMailButExtrasWanted) {
  struct Case {
    const char* what;
    std::string keys;
    std::string scanDate;  // the sample news has a section of 05-17-93
    bool packet;
    int pointer;
  };
  for (const Case& c : {Case{"asked again until Y or N", "Q\rY\r", "05-17-93", true, 5},
                        Case{"yes, but no news came out", "Y\r", "05-18-93", false, 50},
                        Case{"no", "N\r", "05-17-93", false, 50}}) {
    SCOPED_TRACE(c.what);
    PacketFixture f;
    plainScreen(f);
    f.s.SCANDATE = c.scanDate;
    f.s.NEWSPREF = "Y";
    writeConference(f, "PCTECH", messages(1, 5), {caller(f, 50)});
    select(f, 3, "S");
    f.type(c.keys + "\r");  // and Enter for a pause
    DOWNLOAD(f.s);
    const std::string question =
        "\r\nThere either no messages to download or no conferences selected...\r\n"
        "\r\nWould you like to download either the 'news', new 'file list',\r\n"
        "and/or new 'bulletins' as selected anyway...? <Y or N>: ";
    EXPECT_EQ(count(f.screen(), question), c.keys.size() / 2);
    EXPECT_EQ(f.s.EXTRASANSWER, c.keys.substr(c.keys.size() - 2, 1));
    EXPECT_EQ(fileExists(packetPath(f)), c.packet);
    if (c.packet) {
      EXPECT_EQ(zipNames(packetPath(f)),
                (std::set<std::string>{"CONTROL.DAT", "DOOR.ID", "EPILOG", "MESSAGES.DAT", "NEWS", "TOREADER.EXT",
                                       "WELCOME"}));
    }
    const bool nothing = c.keys == "Y\r";
    EXPECT_EQ(count(f.screen(), "There is nothing in the .QWK packet to download!\r\n\r\n"), nothing ? 1u : 0u);
    // The pointer row of the scanned conference moves with a packet sent.
    EXPECT_EQ(pointerOf(f, "PCTECH"), c.pointer);
  }
}

TEST(Download, TheVCommandNeedsDcY) {
  for (const std::string dc : {"DC=N", "DC=Y"}) {
    SCOPED_TRACE(dc);
    SampleOptions o;
    o.dcFlag = dc;
    PacketFixture f(o);
    f.s.LASTCMD = "V";
    std::string logBefore = f.log();
    DOWNLOAD(f.s);
    EXPECT_EQ(f.log() != logBefore, dc == "DC=Y");
    EXPECT_EQ(f.screen().empty(), dc == "DC=N");
  }
}

// The message numbers of the packet a local download left in the work folder.
std::vector<int> packetNumbers(const Fixture& f) {
  return numbers(readPacketMessages(replies::memberOf(packetPath(f), "MESSAGES.DAT")));
}

// A limit that cuts a conference short moves its pointer only to the last
// message read, so the next download (here one since the last read) starts
// right after it; the caller and the log are told.
TEST(Download, ALimitLeavesTheRestForTheNextDownload) {
  struct Case {
    const char* what;
    std::string scanType;
    int16_t pointer;
    std::vector<int> first;      // exported by the first download
    int pointerAfter;            // and the pointer then
    std::vector<int> next;       // exported by the next, with scan type S
  };
  const std::string line = "<limit of 2 per conference reached: the rest comes with the next download>\r\n";
  for (const Case& c : {Case{"since the last read", "S", 0, {1, 2}, 2, {3, 4}},
                        Case{"the last 3", "3", 0, {3, 4}, 4, {5}},
                        Case{"all", "A", 0, {1, 2}, 2, {3, 4}},
                        Case{"all, with the pointer beyond the limit", "A", 4, {1, 2}, 4, {5}}}) {
    SCOPED_TRACE(c.what);
    SampleOptions o;
    o.maxPerConf = 2;
    PacketFixture f(o);
    plainScreen(f);
    writeConference(f, "PCTECH", messages(1, 5), {caller(f, c.pointer)});
    select(f, 3, c.scanType);
    DOWNLOAD(f.s);
    EXPECT_EQ(packetNumbers(f), c.first);
    EXPECT_EQ(pointerOf(f, "PCTECH"), c.pointerAfter);
    EXPECT_EQ(count(f.screen(), "messages to a file  \r\n" + line), 1u) << f.screen();
    EXPECT_NE(f.log().find("---2 messages exported from PCTECH\r\n"
                           "---Limit of 2 per conference stopped PCTECH at message " +
                           std::to_string(c.first.back()) + " of 5\r\n"),
              std::string::npos)
        << f.log();

    f.s.CONFSEL[3] = "S";
    f.s.MAILFOUND = 0;
    plainScreen(f);
    const std::string logBefore = f.log();
    DOWNLOAD(f.s);
    EXPECT_EQ(packetNumbers(f), c.next);
    EXPECT_EQ(pointerOf(f, "PCTECH"), c.next.back());
    // A scan that reached the highest message says nothing of a limit.
    EXPECT_EQ(count(f.screen(), line), c.next.back() == 5 ? 0u : 1u);
    EXPECT_EQ(count(f.log().substr(logBefore.size()), "---Limit of"), c.next.back() == 5 ? 0u : 1u);
  }
}

// The limit of a whole download: the conference that reaches it and every
// later one (each of which still gives its first message) keep the rest
// for the next download; a later conference without new mail is whole.
TEST(Download, TheTotalLimitLeavesEveryConferenceItCutsForTheNextDownload) {
  SampleOptions o;
  o.maxTotal = 3;
  PacketFixture f(o);
  plainScreen(f);
  writeConference(f, "PCTECH", messages(1, 4), {caller(f)});
  writeConference(f, "RADIO", messages(1, 4), {caller(f)});
  writeConference(f, "TRADE", messages(1, 2), {caller(f, 2)});
  select(f, 3, "S");
  select(f, 4, "A");
  select(f, 7, "S");
  DOWNLOAD(f.s);
  EXPECT_EQ(packetNumbers(f), (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(pointerOf(f, "PCTECH"), 3);
  EXPECT_EQ(pointerOf(f, "RADIO"), 1);
  EXPECT_EQ(pointerOf(f, "TRADE"), 2);
  const std::string line = "<limit of 3 per download reached: the rest comes with the next download>\r\n";
  EXPECT_EQ(count(f.screen(), line), 2u);
  EXPECT_NE(f.log().find("---Limit of 3 per download stopped PCTECH at message 3 of 4\r\n"), std::string::npos);
  EXPECT_NE(f.log().find("---Limit of 3 per download stopped RADIO at message 1 of 4\r\n"), std::string::npos);
  EXPECT_EQ(f.log().find("stopped TRADE"), std::string::npos);

  f.s.CONFSEL[4] = "S";
  f.s.MAILFOUND = 0;
  DOWNLOAD(f.s);
  EXPECT_EQ(packetNumbers(f), (std::vector<int>{4, 2, 3}));
  EXPECT_EQ(pointerOf(f, "PCTECH"), 4);
  EXPECT_EQ(pointerOf(f, "RADIO"), 3);
}

// A script in place of the protocol program, ending with `status`.
void sendEndsWith(Fixture& f, int status) {
  std::string dir = f.path("bin");
  makeDirs(dir);
  std::string program = dir + "/sz";
  writeFile(program, "#!/bin/sh\nexit " + std::to_string(status) + "\n");
  ::chmod(program.c_str(), 0755);
  f.s.settings.programs["sz"] = program;
  f.s.settings.comDevices['1'] = "/dev/null";
  f.s.PROTOCOL = "Zmodem";
}

TEST(Download, ARemoteCallersPointersMoveOnlyAfterASuccessfulSend) {
  for (int status : {0, 1}) {
    SCOPED_TRACE(status);
    PacketFixture f({}, /*remote=*/true);
    plainScreen(f);
    sendEndsWith(f, status);
    writeConference(f, "PCTECH", messages(1, 3), {caller(f)});
    select(f, 3, "A");
    f.type("\r");  // for the pause after a failure
    DOWNLOAD(f.s);
    const bool failed = status != 0;
    EXPECT_EQ(f.s.DLOK, failed ? 0 : 1);
    EXPECT_EQ(pointerOf(f, "PCTECH"), failed ? 0 : 3);
    EXPECT_EQ(count(f.serial->output, "\r\n\r\nERROR during download!  (DSZ exit code = 1)\r\n"
                                      "<high message pointer(s) will not be updated>\r\n\r\n"),
              failed ? 1u : 0u);
    // A remote caller's packet does not stay behind.
    EXPECT_FALSE(fileExists(packetPath(f)));
  }
}

}  // namespace
}  // namespace volmar
