// A caller that is another board of a mail network: its replies go in under
// the senders its packet gives, a packet it sends again goes in once, and
// its downloads leave out what it brought in.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/host/netorigins.h"
#include "testing/packet.h"
#include "testing/replies.h"
#include "testing/transfer.h"
#include "testing/upload.h"

namespace volmar {
namespace {

using testing::msgFileOf;
using testing::numbers;
using testing::readPacketMessages;

SampleOptions smallBase() {
  SampleOptions o;
  o.messagesPerConference = 6;
  return o;
}

void placePacket(Fixture& f, const std::vector<Reply>& replies) {
  writeZip(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.REP", {{"VOLTEST.MSG", replyFile(replies)}});
}

// The host headers of a conference's messages numbered above `above`.
std::vector<std::string> headersAbove(const Fixture& f, const std::string& conf, int above, int upTo) {
  std::vector<std::string> out;
  for (int n = above + 1; n <= upTo; ++n) out.push_back(testing::hostHeader(f, conf, n));
  return out;
}

int highOf(const Fixture& f, const std::string& conf) {
  return static_cast<int>(textInt(trimRight(f.file(msgFileOf(conf)).substr(0, 8))));
}

// Replies from four writers on another board: one plain, one whose From
// holds an escape and a bell, one with no From at all, one whose reader
// wrote the long From as a line at the top of the text.
std::vector<Reply> boardReplies() {
  std::vector<Reply> rs(4);
  rs[0].from = "Alice Other";
  rs[0].lines = {"From the other board."};
  rs[1].from = "\x1b[2JBob\x07Mallory";
  rs[1].lines = {"Second writer."};
  rs[2].from = "";
  rs[2].lines = {"No sender given."};
  const std::string longName = "Christopher Alexander Longname-Smythe";
  rs[3].from = longName.substr(0, 25);
  rs[3].lines = {"From: " + longName, "", "A long name."};
  return rs;
}

TEST(NetworkAccount, RepliesKeepThePacketsSendersOnlyForANetworkAccount) {
  struct Case {
    bool network;
    std::vector<std::string> senders;  // host From fields of the three replies
  };
  const Case cases[] = {
      {true, {"Alice Other", " [2JBob Mallory", "JOHN SMITH", "Christopher Alexander Longname-"}},
      // Everyone else's packet cannot put words in another's name.
      {false, {"JOHN SMITH", "JOHN SMITH", "JOHN SMITH", "JOHN SMITH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    Fixture f(smallBase());
    onDriveC(f);
    f.s.networkAccount = c.network;
    const int high = highOf(f, "PCTECH");
    placePacket(f, boardReplies());
    const std::string logBefore = f.log();

    UPLOAD(f.s);

    const auto headers = headersAbove(f, "PCTECH", high, high + 4);
    for (size_t i = 0; i < headers.size(); ++i) EXPECT_EQ(headers[i].substr(5, 31), padRight(c.senders[i], 31)) << i;
    const std::string added = f.log().substr(logBefore.size());
    EXPECT_EQ(added, std::string("---Uploaded MAIL\r\n") +
                         (c.network ? "---Network account JOHN SMITH brought in 4 messages to PCTECH\r\n" : "") +
                         "---4 messages imported to PCTECH\r\n");
    EXPECT_EQ(fileExists(f.path("door/" + std::string(kNetOriginFileName))), c.network);
  }
}

// The same packet sent again enters nothing, whether the fingerprint file
// finds the messages or only the conference's recent messages do (where a
// network account's messages stand under other senders than its own name).
TEST(NetworkAccount, APacketSentAgainIsNotEnteredTwice) {
  for (bool keepFingerprints : {true, false}) {
    SCOPED_TRACE(keepFingerprints);
    Fixture f(smallBase());
    onDriveC(f);
    f.s.networkAccount = true;
    placePacket(f, boardReplies());
    UPLOAD(f.s);
    const std::string once = f.file(msgFileOf("PCTECH"));
    if (!keepFingerprints) std::remove(f.path("door/VOLMARFP.DAT").c_str());
    placePacket(f, boardReplies());
    const std::string logBefore = f.log();

    EXPECT_TRUE(testing::uploadAnsweringPause(f));

    EXPECT_TRUE(f.file(msgFileOf("PCTECH")) == once);
    EXPECT_NE(f.log().find("---4 replies were already entered and were skipped\r\n", logBefore.size()),
              std::string::npos)
        << f.log();
    EXPECT_EQ(f.log().find("brought in", logBefore.size()), std::string::npos);
  }
}

std::vector<int> downloadPctech(Fixture& f, bool network) {
  f.s.networkAccount = network;
  f.s.CONFSEL.fill("");
  f.s.CONFSEL[3] = "A";
  f.s.SELCOUNT = 1;
  f.s.MAILFOUND = 0;
  DOWNLOAD(f.s);
  return numbers(readPacketMessages(replies::memberOf(f.path("door/TMP/VOLTEST.QWK"), "MESSAGES.DAT")));
}

TEST(NetworkAccount, ItsDownloadLeavesOutWhatItBroughtIn) {
  Fixture f(smallBase());
  onDriveC(f);
  testing::plainScreen(f);
  const int high = highOf(f, "PCTECH");
  // Another caller's reply, then the board's.
  Reply local;
  local.subject = "From a caller here";
  placePacket(f, {local});
  UPLOAD(f.s);
  f.s.networkAccount = true;
  placePacket(f, boardReplies());
  UPLOAD(f.s);
  ASSERT_EQ(highOf(f, "PCTECH"), high + 5);

  const std::vector<int> everything = downloadPctech(f, false);
  ASSERT_GE(everything.size(), 4u);
  ASSERT_EQ(everything.back(), high + 5);
  // A header rewritten since (here the subject of the board's first
  // message) is no longer the message that was brought in: it goes out.
  std::string file = f.file(msgFileOf("PCTECH"));
  const size_t at = file.find(testing::hostHeader(f, "PCTECH", high + 2));
  ASSERT_NE(at, std::string::npos);
  file.replace(at + 75, 25, padRight("Changed by the sysop", 25));
  writeFile(f.path(msgFileOf("PCTECH")), file);
  std::vector<int> withoutOwn(everything.begin(), everything.end() - 3);
  const std::string logBefore = f.log();

  EXPECT_EQ(downloadPctech(f, true), withoutOwn);
  // Its pointer still moves past them, and what it brought in at or below
  // the pointer is kept no longer.
  EXPECT_EQ(testing::pointerOf(f, "PCTECH"), high + 5);
  EXPECT_EQ(f.file("door/" + std::string(kNetOriginFileName)), "");
  const std::string n = std::to_string(withoutOwn.size());
  EXPECT_NE(f.log().find("---" + n + " messages exported from PCTECH\r\n"
                         "---Network account JOHN SMITH took " + n + " messages from PCTECH, 3 it brought in left out\r\n",
                         logBefore.size()),
            std::string::npos)
      << f.log();
}

// Records of the file: a record cut short by a node that ended while
// writing is written over, only the account's and conference's own records
// count, and a moved pointer drops only what it passed.
TEST(NetworkAccount, TheFileOfBroughtInMessages) {
  Fixture f;
  const std::string path = f.path("door/" + std::string(kNetOriginFileName));
  const std::string header = padRight("  12 Alice", 128);
  {
    NetOriginFile file;
    file.open(path);
    file.keep("HUB ONE", "PCTECH", {40, 12, netHeaderCheck(header)});
  }
  writeFile(path, readFile(path) + "torn");
  {
    NetOriginFile file;
    file.open(path);
    file.keep("HUB ONE", "MAIN", {50, 13, netHeaderCheck(header)});
    file.keep("HUB TWO", "PCTECH", {60, 14, netHeaderCheck(header)});
  }
  EXPECT_EQ(readFile(path).size(), 3u * kNetOriginRecord);
  const std::string hubOne = netOriginRecordsOf(path, "HUB ONE");
  const auto pctech = netOriginsIn(hubOne, "PCTECH");
  EXPECT_TRUE(broughtIn(pctech, 40, 12, header));
  EXPECT_FALSE(broughtIn(pctech, 60, 14, header));  // the other account's
  EXPECT_FALSE(broughtIn(pctech, 40, 13, header));  // another number there now
  EXPECT_TRUE(broughtIn(netOriginsIn(hubOne, "MAIN"), 50, 13, header));
  EXPECT_TRUE(netOriginRecordsOf(path + ".gone", "HUB ONE").empty());

  // A download that moved HUB ONE's PCTECH pointer to 12 drops that record
  // alone; the file is rewritten in place.
  {
    NetOriginFile file;
    file.open(path, /*create=*/false);
    file.forget("HUB ONE", {{"PCTECH", 12}, {"MAIN", 12}});
  }
  EXPECT_EQ(readFile(path).size(), 2u * kNetOriginRecord);
  EXPECT_TRUE(netOriginsIn(netOriginRecordsOf(path, "HUB ONE"), "PCTECH").empty());
  EXPECT_TRUE(broughtIn(netOriginsIn(netOriginRecordsOf(path, "HUB ONE"), "MAIN"), 50, 13, header));
  EXPECT_TRUE(broughtIn(netOriginsIn(netOriginRecordsOf(path, "HUB TWO"), "PCTECH"), 60, 14, header));
}

}  // namespace
}  // namespace volmar
