// Commands from an offline reader in the reply packet: control messages to
// the door's control name and TODOOR.EXT lines.
#include <gtest/gtest.h>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/packet/packet_testing.h"
#include "door/transfer/transfer_test_support.h"

namespace volmar {
namespace {

using testing::count;
using testing::msgFileOf;
using testing::pointerOf;

// The sample conferences: 1 MAIN, 3 PCTECH, 4 RADIO and 7 TRADE hold the
// caller; the caller may not read 2 SYSOP and is not in 5 PRIVATE; 6 is a
// gap in the list.
struct ControlFixture : Fixture {
  ControlFixture() : Fixture(options()) {
    onDriveC(*this);
    plainScreen(*this);
    // RADIO holds messages 1 to 6, the caller's pointer at 1.
    testing::writeConference(*this, "RADIO", testing::messages(1, 6), {testing::caller(*this, 1)});
    s.CONFSEL[3] = "A";  // PCTECH selected for all its mail
    s.SELCOUNT = 1;
  }
  static SampleOptions options() {
    SampleOptions o;
    o.messagesPerConference = 6;
    return o;
  }
  int highest(const std::string& conf) {
    s.CONFNAME = conf;
    GETHIGHMSGNUM(s);
    return s.HIGHMSG;
  }
  // The caller's stored group of a conference: name and scan type.
  bool stored(const std::string& conf, const std::string& scanType) {
    return file("door/VOLMAR.PRO").find(padRight(conf, 7) + padRight(scanType, 3)) != std::string::npos;
  }
  void upload(const std::vector<Reply>& replies, const std::string& toDoor = "") {
    std::vector<std::pair<std::string, std::string>> members{{"VOLTEST.MSG", replyFile(replies)}};
    if (!toDoor.empty()) members.push_back({"TODOOR.EXT", toDoor});
    writeZip(hostFolder(s, s.WORKDIR) + "/VOLTEST.REP", members);
    UPLOAD(s);
  }
};

// A control message as a reader writes it: to the control name, public,
// the header and one text block holding a single line end.
Reply control(int conference, const std::string& subject) {
  Reply r;
  r.conference = conference;
  r.to = "VOLMAR";
  r.subject = subject;
  r.lines = {""};
  return r;
}

TEST(OfflineControl, EachCommandAndWhatItLeaves) {
  struct Case {
    int conference;       // of the control message; 0 = a TODOOR.EXT line instead
    std::string command;  // the subject, or the TODOOR.EXT line
    std::string conf;     // the conference looked at afterwards
    std::string scanType;  // its scan type afterwards
    int pointer;          // the caller's pointer there afterwards; -1 = the highest, -2 = unchanged
    std::vector<std::string> lines;  // to the caller, each also in the log
  };
  const Case cases[] = {
      {4, "ADD", "RADIO", "S", -2, {"RADIO added"}},
      {3, "ADD", "PCTECH", "A", -2, {"PCTECH is already selected"}},
      {4, "ADD 3", "RADIO", "S", 3, {"RADIO added", "RADIO pointer set to 3"}},
      {4, "  add -2 ", "RADIO", "S", 4, {"RADIO added", "RADIO pointer set to 4"}},
      {4, "ADD 999", "RADIO", "S", -1, {"RADIO added", "RADIO pointer set to 6"}},
      {3, "RESET -999", "PCTECH", "A", 0, {"PCTECH pointer set to 0"}},
      {3, "RESET 2", "PCTECH", "A", 2, {"PCTECH pointer set to 2"}},
      {3, "DROP", "PCTECH", " ", -2, {"PCTECH dropped"}},
      {4, "DROP", "RADIO", " ", -2, {"RADIO was not selected"}},
      {5, "DROP", "PCTECH", "A", -2, {"PRIVATE was not selected"}},
      {4, "HELLO", "RADIO", " ", -2, {"Not understood: \"HELLO\" to VOLMAR"}},
      {4, "ADD 5X", "RADIO", " ", -2, {"Not understood: \"ADD 5X\" to VOLMAR"}},
      {6, "ADD", "RADIO", " ", -2, {"ADD not done: conference 6 is not listed"}},
      {5, "ADD", "PRIVATE", " ", -2, {"ADD not done: you are not in the PRIVATE conference"}},
      {2, "RESET 1", "SYSOP", " ", -2, {"RESET 1 not done: you may not read the SYSOP conference"}},
      {0, "AREA 4 a", "RADIO", "S", -2, {"RADIO added"}},
      {0, "AREA 4 g", "RADIO", "S", -2, {"RADIO added"}},
      {0, "AREA 4 p", "RADIO", "MS", -2, {"RADIO added for your mail only"}},
      {0, "AREA 3 D", "PCTECH", " ", -2, {"PCTECH dropped"}},
      {0, "RESET 4 -1", "RADIO", " ", 5, {"RADIO pointer set to 5"}},
      {0, "AREA 9 a", "RADIO", " ", -2, {"ADD not done: conference 9 is not listed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ControlFixture f;
    const int before = pointerOf(f, c.conf);
    const int high = f.highest(c.conf);
    const std::string log = f.log();
    if (c.conference)
      f.upload({control(c.conference, c.command)});
    else
      f.upload({}, c.command + "\r\n");

    int number = 0;
    for (int k = 1; k <= f.s.CONFNUM; ++k)
      if (f.s.CONFNAMES[static_cast<size_t>(k)] == c.conf) number = k;
    EXPECT_EQ(f.s.CONFSEL[static_cast<size_t>(number)], c.scanType);
    const int others = c.conf == "PCTECH" ? 0 : 1;  // PCTECH's "A" when it is not the one looked at
    EXPECT_EQ(f.s.SELCOUNT, others + (c.scanType == " " ? 0 : 1));
    EXPECT_EQ(pointerOf(f, c.conf), c.pointer == -1 ? high : c.pointer == -2 ? before : c.pointer);
    std::string expectedLog = log + "---Uploaded MAIL\r\n";
    for (const auto& line : c.lines) {
      EXPECT_NE(f.screen().find("\r\n" + line + "\r\n"), std::string::npos) << line;
      expectedLog += "---Offline: " + line + "\r\n";
    }
    // A changed selection is stored as the profile command stores it.
    const bool changed =
        c.lines[0].find(" added") != std::string::npos || c.lines[0].find(" dropped") != std::string::npos;
    if (changed) {
      EXPECT_TRUE(f.stored(c.conf, c.scanType));
      expectedLog += "---Saved PROFILE\r\n";
    }
    EXPECT_EQ(f.log(), expectedLog);
    EXPECT_EQ(f.s.IMPORTED, 0);
  }
}

// Control messages between ordinary replies take no message number and
// are not entered; a change sent both as a control message and as a
// TODOOR.EXT line is made once; lines the door does not know are logged.
TEST(OfflineControl, MixedWithRepliesAndSentInBothForms) {
  ControlFixture f;
  const std::string pctech = f.path(msgFileOf("PCTECH"));
  const int high = f.highest("PCTECH");
  const long recordsBefore = static_cast<long>(readFile(pctech).size() / 128);
  Reply first, second;
  first.subject = "First";
  second.subject = "Second";
  Reply lowerCase = control(4, "add");
  lowerCase.to = " volmar";
  f.upload({first, lowerCase, control(7, "DROP"), second, control(3, "RESET 1")},
           "AREA 4 a\r\nKEYWORD MODEMS\r\n\r\nAREA 3 x\r\n");

  EXPECT_EQ(f.s.IMPORTED, 2);
  EXPECT_EQ(testing::hostHeader(f, "PCTECH", high + 1).substr(75, 25), padRight("First", 25));
  EXPECT_EQ(testing::hostHeader(f, "PCTECH", high + 2).substr(75, 25), padRight("Second", 25));
  EXPECT_EQ(static_cast<long>(readFile(pctech).size() / 128), recordsBefore + 4);
  f.s.CONFNAME = "PCTECH";
  GETHIGHMSGNUM(f.s);
  EXPECT_EQ(f.s.HIGHMSG, high + 2);
  EXPECT_EQ(f.s.CONFSEL[4], "S");
  EXPECT_EQ(pointerOf(f, "PCTECH"), 1);
  EXPECT_EQ(count(f.screen(), "RADIO added"), 1u);
  EXPECT_EQ(count(f.screen(), "already selected"), 0u);
  const std::string log = f.log();
  EXPECT_NE(log.find("---Offline: RADIO added\r\n"
                     "---Offline: TRADE was not selected\r\n"
                     "---Offline: PCTECH pointer set to 1\r\n"
                     "---Saved PROFILE\r\n"
                     "---2 messages imported to PCTECH\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("---TODOOR.EXT line ignored: KEYWORD MODEMS\r\n---TODOOR.EXT line ignored: AREA 3 x\r\n"),
            std::string::npos);
  EXPECT_TRUE(dosGlob(f.s, f.s.WORKDIR + "*.ext").empty());
}

// More commands than one packet may carry: none is made.
TEST(OfflineControl, MoreThanTheLimitChangesNothing) {
  ControlFixture f;
  std::string lines = "AREA 4 a\r\n";
  for (int n = 1; n <= 256; ++n) lines += "RESET 4 " + std::to_string(n) + "\r\n";
  const auto before = readFile(f.path(testing::userFileOf("RADIO")));
  f.upload({}, lines);
  EXPECT_EQ(f.s.CONFSEL[4], " ");
  EXPECT_EQ(readFile(f.path(testing::userFileOf("RADIO"))), before);
  EXPECT_FALSE(fileExists(f.path("door/VOLMAR.PRO")));
  const std::string refusal = "257 commands in one packet: none was carried out (at most 256)";
  EXPECT_NE(f.screen().find(refusal + "\r\n"), std::string::npos);
  EXPECT_NE(f.log().find("---Offline: " + refusal + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace volmar
