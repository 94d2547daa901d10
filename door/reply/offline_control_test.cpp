// Commands from an offline reader in the reply packet: control messages to
// the door's control name and TODOOR.EXT lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/profile_layout.h"
#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/reply/offline_control.h"
#include "testing/packet.h"
#include "testing/reply_value.h"
#include "testing/transfer.h"
#include "testing/upload.h"

namespace volmar {
namespace {

using testing::count;
using testing::msgFileOf;
using testing::pointerOf;

const char* const kProfile = "door/VOLMAR.PRO";

// The sample conferences: 1 MAIN, 3 PCTECH, 4 RADIO and 7 TRADE hold the
// caller; the caller may not read 2 SYSOP and is not in 5 PRIVATE; 6 is a
// gap in the list. The caller has stored a profile with PCTECH selected for
// all its mail.
struct ControlFixture : Fixture {
  explicit ControlFixture(bool storedProfile = true) : Fixture(options()) {
    onDriveC(*this);
    plainScreen(*this);
    // RADIO holds messages 1 to 6, the caller's pointer at 1.
    testing::writeConference(*this, "RADIO", testing::messages(1, 6), {testing::caller(*this, 1)});
    s.CONFSEL[3] = "A";
    s.SELCOUNT = 1;
    if (storedProfile) {
      SAVEPROFILE(s);
      writeFile(path("door/VOLMAR.LOG"), "");
      console->output.clear();
    }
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
    return file(kProfile).find(padRight(conf, 7) + padRight(scanType, 3)) != std::string::npos;
  }
  void upload(const std::vector<Reply>& replies, const std::string& toDoor = "") {
    std::vector<std::pair<std::string, std::string>> members{{"VOLTEST.MSG", replyFile(replies)}};
    if (!toDoor.empty()) members.push_back({"TODOOR.EXT", toDoor});
    writeZip(hostFolder(s, s.WORKDIR) + "/VOLTEST.REP", members);
    testing::uploadAnsweringPause(*this);
  }
  // What the upload told the caller and the log about the commands: the
  // "---Offline: " lines of the log, which the screen shows as they are.
  std::vector<std::string> offlineLines() {
    std::vector<std::string> out;
    const std::string l = log(), mark = "---Offline: ";
    for (size_t at = l.find(mark); at != std::string::npos; at = l.find(mark, at + 1)) {
      size_t end = l.find("\r\n", at);
      std::string line = l.substr(at + mark.size(), end - at - mark.size());
      EXPECT_NE(screen().find("\r\n" + line + "\r\n"), std::string::npos) << line;
      out.push_back(line);
    }
    return out;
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

int numberOf(const Fixture& f, const std::string& conf) {
  for (int k = 1; k <= f.s.CONFNUM; ++k)
    if (f.s.CONFNAMES[static_cast<size_t>(k)] == conf) return k;
  return 0;
}

TEST(OfflineControl, EachCommandAndWhatItLeaves) {
  struct Case {
    int conference;       // of the control message; 0 = a TODOOR.EXT line instead
    std::string command;  // the subject, or the TODOOR.EXT line
    std::string conf;     // the conference looked at afterwards
    std::string scanType;  // its scan type afterwards, in the session and stored
    int pointer;          // the caller's pointer there afterwards; -1 = the highest, -2 = unchanged
    std::vector<std::string> lines;  // to the caller, each also in the log
  };
  const Case cases[] = {
      {4, "ADD", "RADIO", "S", -2, {"RADIO added"}},
      {3, "ADD", "PCTECH", "A", -2, {"PCTECH is already selected"}},
      {4, "ADD 3", "RADIO", "S", 3, {"RADIO added, pointer set to 3"}},
      {4, "  add -2 ", "RADIO", "S", 4, {"RADIO added, pointer set to 4"}},
      {4, "ADD 999", "RADIO", "S", -1, {"RADIO added, pointer set to 6"}},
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
      {0, "AREA 004 a", "RADIO", "S", -2, {"RADIO added"}},
      {0, "AREA 3 D", "PCTECH", " ", -2, {"PCTECH dropped"}},
      {0, "RESET 4 -1", "RADIO", " ", 5, {"RADIO pointer set to 5"}},
      {0, "AREA 9 a", "RADIO", " ", -2, {"ADD not done: conference 9 is not listed"}},
      // The number as the caller wrote it, not as the door holds it.
      {0, "AREA 99999999999 a", "RADIO", " ", -2, {"ADD not done: conference 99999999999 is not listed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ControlFixture f;
    const int before = pointerOf(f, c.conf);
    const int high = f.highest(c.conf);
    const std::string profile = f.file(kProfile);
    if (c.conference)
      f.upload({control(c.conference, c.command)});
    else
      f.upload({}, c.command + "\r\n");

    EXPECT_EQ(f.s.CONFSEL[static_cast<size_t>(numberOf(f, c.conf))], c.scanType);
    const int others = c.conf == "PCTECH" ? 0 : 1;  // PCTECH's "A" when it is not the one looked at
    EXPECT_EQ(f.s.SELCOUNT, others + (c.scanType == " " ? 0 : 1));
    EXPECT_EQ(pointerOf(f, c.conf), c.pointer == -1 ? high : c.pointer == -2 ? before : c.pointer);
    EXPECT_EQ(f.offlineLines(), c.lines);
    // A changed selection is stored; nothing else is written.
    const bool changed = c.lines[0].find(" added") != std::string::npos ||
                         c.lines[0].find(" dropped") != std::string::npos;
    if (changed) EXPECT_TRUE(f.stored(c.conf, c.scanType));
    else EXPECT_EQ(f.file(kProfile), profile);
    EXPECT_EQ(f.log().find("---Saved PROFILE") != std::string::npos, changed);
    EXPECT_EQ(f.s.IMPORTED, 0);
  }
}

// The control step on a reply as read, without a packet: which replies are
// commands, the command gathered for the reply's conference, and a command
// an earlier upload carried out not gathered again.
TEST(OfflineControl, TheStepOnAReplyAsRead) {
  const std::pair<std::string, bool> addressees[] = {
      {padRight("VOLMAR", 25), true},
      {padRight("  volmar", 25), true},
      {std::string("VoLmAr") + std::string(19, '\0'), true},
      {padRight("VOLMARS", 25), false},
      {padRight("ALL", 25), false},
      {std::string(25, '\0'), false},
  };
  replies::Reply written;
  written.to = "VOLMAR";
  written.subject = " add 3";
  written.lines = {""};
  for (const auto& [to, isCommand] : addressees) {
    reply::Reply r = testing::replyValue(written);
    r.wholeTo = to;
    EXPECT_EQ(isControlMessage(r), isCommand) << caretForm(to);
  }

  ControlFixture f;
  reply::Reply command = testing::replyValue(written);
  command.conference = 4;
  ReplyImport first;
  takeControlMessage(f.s, first, command);
  ASSERT_EQ(first.offline.changes.size(), 1u);
  const ConferenceChange& c = first.offline.changes[0];
  EXPECT_EQ(c.conference, 4);
  EXPECT_EQ(c.selection.verb, "ADD");
  EXPECT_TRUE(c.addPointer.hasValue);
  EXPECT_EQ(c.addPointer.value, 3);
  rememberCarriedOutCommands(f.s, first.repeats);

  ReplyImport again;
  takeControlMessage(f.s, again, command);
  EXPECT_TRUE(again.offline.changes.empty());
  EXPECT_EQ(again.repeats.skippedCommands, 1);
  // Written at another minute, the same words are a new command.
  command.time = "20:16";
  takeControlMessage(f.s, again, command);
  EXPECT_EQ(again.offline.changes.size(), 1u);
}

// An offline command changes the stored block only at the conferences it
// names: the choices the caller made in the session and did not store stay
// unstored.
TEST(OfflineControl, OnlyTheNamedConferencesChangeInTheStoredProfile) {
  using namespace volmar::profile;
  auto groupAt = [](const std::string& file, int first, int conference) {
    const size_t record = static_cast<size_t>(first + 1 + (conference - 1) / kGroupsPerRecord);
    return file.substr((record - 1) * kRecordLength + static_cast<size_t>((conference - 1) % kGroupsPerRecord) * kGroupWidth,
                       kGroupWidth);
  };
  {
    SCOPED_TRACE("a caller with a stored profile");
    ControlFixture f;
    std::string expected = f.file(kProfile);
    // E clears the session's selections, B asks for bulletins; neither is stored.
    CLEARTHECONFSEL(f.s);
    ASKFORBULLETINPREF(f.s);
    f.upload({control(7, "ADD")});
    expected.replace(static_cast<size_t>(kRecordLength + 6 * kGroupWidth), kGroupWidth, "TRADE  S  ");
    EXPECT_EQ(f.file(kProfile), expected);
    EXPECT_EQ(f.s.CONFSEL[3], " ");
    EXPECT_EQ(f.s.CONFSEL[7], "S");
    EXPECT_EQ(f.s.BULLETINPREF, "Y");
  }
  {
    SCOPED_TRACE("a caller without one");
    ControlFixture f(false);
    f.s.PROTOCOL = "Zmodem";  // chosen in the session, not stored
    f.s.COLORCODES = "BBBBBB";
    f.upload({control(7, "ADD")}, "AREA 1 p\r\n");
    const std::string stored = f.file(kProfile);
    ASSERT_EQ(stored.size(), static_cast<size_t>(kBlockRecords * kRecordLength));
    Header h = parseHeader(stored.substr(0, kRecordLength));
    EXPECT_EQ(h.name, f.s.USERNAME);
    EXPECT_EQ(h.protocol, "None");
    EXPECT_EQ(h.bulletins + h.news + h.files + h.expert + h.hotKeys, "NNNNN");
    EXPECT_EQ(h.colorCodes, "WYyRGY");
    EXPECT_EQ(h.sinceDate, dateText2(f.s.clock->now()));
    for (int c = 1; c <= f.s.CONFNUM; ++c) {
      const std::string& name = f.s.CONFNAMES[static_cast<size_t>(c)];
      const std::string scan = c == 7 ? "S" : c == 1 ? "MS" : " ";
      EXPECT_EQ(groupAt(stored, 1, c), name.empty() ? std::string(10, ' ') : padRight(name, 7) + padRight(scan, 3)) << c;
    }
    EXPECT_EQ(f.s.PROFILEFOUND, 1);
    EXPECT_EQ(f.s.PROFILEREC, 1);
    EXPECT_EQ(f.s.CONFSEL[3], "A");  // the session's own choice stays
  }
}

// Of the commands for one conference, control messages first and then the
// lines of TODOOR.EXT, the last one wins; the caller reads one line for the
// conference, saying what it ended as.
TEST(OfflineControl, TheLastCommandForAConferenceWins) {
  struct Case {
    const char* name;
    std::vector<Reply> controls;
    std::string toDoor;
    std::string scanType;  // RADIO's afterwards
    int pointer;           // RADIO's pointer afterwards (1 before)
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"add, drop, add", {control(4, "ADD"), control(4, "DROP"), control(4, "ADD")}, "", "S", 1, {"RADIO added"}},
      {"drop, add, drop", {control(4, "DROP"), control(4, "ADD")}, "AREA 4 D\r\n", " ", 1, {"RADIO was not selected"}},
      {"both forms of one change", {control(4, "ADD")}, "AREA 4 a\r\n", "S", 1, {"RADIO added"}},
      {"added with a pointer, then dropped", {control(4, "ADD 3"), control(4, "DROP")}, "", " ", 1,
       {"RADIO was not selected"}},
      {"a pointer, then added with another", {control(4, "RESET 2"), control(4, "ADD 5")}, "", "S", 5,
       {"RADIO added, pointer set to 5"}},
      {"added with a pointer, then another pointer", {control(4, "ADD 5")}, "RESET 4 2\r\n", "S", 2,
       {"RADIO added, pointer set to 2"}},
      {"a pointer survives a drop of an add", {control(4, "RESET 2"), control(4, "ADD 5")}, "AREA 4 D\r\n", " ", 2,
       {"RADIO was not selected, pointer set to 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    f.upload(c.controls, c.toDoor);
    EXPECT_EQ(f.s.CONFSEL[4], c.scanType);
    EXPECT_EQ(pointerOf(f, "RADIO"), c.pointer);
    EXPECT_EQ(f.offlineLines(), c.lines);
    EXPECT_TRUE(f.stored("RADIO", c.scanType));
  }
}

// Control messages between ordinary replies take no message number and
// are not entered; the changes are told once the replies are in.
TEST(OfflineControl, MixedWithReplies) {
  ControlFixture f;
  const std::string pctech = f.path(msgFileOf("PCTECH"));
  const int high = f.highest("PCTECH");
  const long recordsBefore = static_cast<long>(readFile(pctech).size() / 128);
  Reply first, second;
  first.subject = "First";
  second.subject = "Second";
  Reply lowerCase = control(4, "add");
  lowerCase.to = " volmar";
  f.upload({first, lowerCase, control(7, "DROP"), second, control(3, "RESET 1")}, "AREA 4 a\r\n");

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
  EXPECT_NE(f.log().find("---Offline: RADIO added\r\n"
                         "---Offline: TRADE was not selected\r\n"
                         "---Offline: PCTECH pointer set to 1\r\n"
                         "---Saved PROFILE\r\n"
                         "---2 messages imported to PCTECH\r\n"),
            std::string::npos)
      << f.log();
  EXPECT_TRUE(dosGlob(f.s, f.s.WORKDIR + "*.ext").empty());
}

// Readers pad the To and Subject of a control message with NULs as well as
// with blanks.
TEST(OfflineControl, NulPaddedFieldsReadAsBlankPadded) {
  ControlFixture f;
  std::string msg = replyFile({control(4, "ADD")});
  msg.replace(128 + 21 + 6, 25 - 6, std::string(19, '\0'));  // To: VOLMAR and NULs
  msg.replace(128 + 71 + 3, 25 - 3, std::string(22, '\0'));  // Subject: ADD and NULs
  const std::string main = f.file(msgFileOf("RADIO"));
  writeZip(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.REP", {{"VOLTEST.MSG", msg}});
  testing::uploadAnsweringPause(f);
  EXPECT_EQ(f.offlineLines(), std::vector<std::string>{"RADIO added"});
  EXPECT_EQ(f.s.IMPORTED, 0);
  EXPECT_EQ(f.file(msgFileOf("RADIO")), main);
}

// A listed conference whose host files are gone is refused with its line;
// the commands and replies after it are carried out and logged, and the
// session goes on.
TEST(OfflineControl, AConferenceWithoutItsFilesIsRefusedAndTheRestGoesOn) {
  struct Case {
    const char* name;
    const char* removed;  // RADIO's file taken away
  };
  for (const Case& c : {Case{"no user file", "rbbs/users/RADIOU.DEF"}, Case{"no message file", "rbbs/msgs/RADIOM.DEF"}}) {
    SCOPED_TRACE(c.name);
    ControlFixture f;
    std::filesystem::remove(f.path(c.removed));
    Reply first, second;
    first.subject = "First";
    second.subject = "Second";
    EXPECT_FALSE(f.runUntilExit([&](Session&) {
      f.upload({first, control(4, "ADD 2"), control(3, "DROP"), second}, "RESET 4 1\r\nAREA 7 a\r\n");
    }));
    EXPECT_EQ(f.offlineLines(), (std::vector<std::string>{"ADD 2 not done: the files of the RADIO conference cannot be read",
                                                          "PCTECH dropped", "TRADE added"}));
    EXPECT_EQ(f.s.CONFSEL[4], " ");
    EXPECT_TRUE(f.stored("PCTECH", " "));
    EXPECT_TRUE(f.stored("TRADE", "S"));
    EXPECT_NE(f.log().find("---2 messages imported to PCTECH\r\n"), std::string::npos);
    EXPECT_EQ(f.log().find("+++"), std::string::npos);
  }
}

// A profile file that cannot be written: the changes hold for the call,
// and the caller is told they were not stored.
TEST(OfflineControl, AProfileThatCannotBeStoredIsSaid) {
  ControlFixture f;
  std::filesystem::remove(f.path(kProfile));
  makeDirs(f.path(kProfile));
  f.upload({control(4, "ADD")});
  EXPECT_EQ(f.s.CONFSEL[4], "S");
  EXPECT_EQ(f.offlineLines(), (std::vector<std::string>{"RADIO added",
                                                        "Your stored profile could not be changed: these changes "
                                                        "hold for this call only"}));
  EXPECT_NE(f.log().find("---Offline detail: the profile file: "), std::string::npos);
  EXPECT_EQ(f.log().find("---Saved PROFILE"), std::string::npos);
}

// TODOOR.EXT in every line-end form, behind a byte-order mark, with lines
// the door does not know, control bytes and an end-of-file mark: the log and
// the screen get the bytes in a visible form, the ignored lines summed up in
// one line.
TEST(OfflineControl, ToDoorExtLinesEndsAndWhatIsIgnored) {
  ControlFixture f;
  std::string toDoor = "\xEF\xBB\xBF" "AREA 4 a\rKEYWORD MODEMS\nAREA 3 x\r\n\r\nJUNK\x1b[2J\x07\r\n  \t\nAREA 7 p\n\rMORE";
  toDoor += '\0';
  toDoor += "JUNK\r\n\x1a" "AREA 3 D\r\n\x1a";
  Reply escape = control(1, "ADD\x1b[2J");
  f.upload({escape}, toDoor);

  EXPECT_EQ(f.s.CONFSEL[4], "S");
  EXPECT_EQ(f.s.CONFSEL[7], "MS");
  EXPECT_EQ(f.s.CONFSEL[3], "A");  // after the ^Z: not read
  EXPECT_EQ(f.offlineLines(), (std::vector<std::string>{"Not understood: \"ADD^[[2J\" to VOLMAR", "RADIO added",
                                                        "TRADE added for your mail only"}));
  const std::string log = f.log();
  EXPECT_NE(log.find("---TODOOR.EXT: the text after its end-of-file mark (^Z) was not read\r\n"
                     "---TODOOR.EXT: 4 lines ignored, the first \"KEYWORD MODEMS\", \"AREA 3 x\", \"JUNK^[[2J^G\"\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(f.screen().find("\r\n4 lines of TODOOR.EXT were not understood and ignored\r\n"), std::string::npos);
  for (const std::string& text : {log, f.screen()}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
  }
}

// A packet uploaded again carries out none of its commands again: its
// control messages are known as carried out, and its TODOOR.EXT came with
// replies that were all entered before.
TEST(OfflineControl, APacketUploadedAgainDoesNotCarryOutItsCommandsAgain) {
  ControlFixture f;
  Reply letter;
  letter.subject = "A letter";
  const std::vector<Reply> packet{control(4, "RESET -3"), letter};
  f.upload(packet, "AREA 7 a\r\n");
  EXPECT_EQ(pointerOf(f, "RADIO"), 3);
  EXPECT_EQ(f.s.CONFSEL[7], "S");

  // Since then the caller read RADIO to its end and dropped TRADE.
  testing::writeConference(f, "RADIO", testing::messages(1, 6), {testing::caller(f, 6)});
  f.s.CONFSEL[7] = " ";
  f.console->output.clear();
  const std::string log = f.log();
  f.upload(packet, "AREA 7 a\r\n");
  EXPECT_EQ(pointerOf(f, "RADIO"), 6);
  EXPECT_EQ(f.s.CONFSEL[7], " ");
  EXPECT_EQ(f.log().substr(log.size()),
            "---Uploaded MAIL\r\n"
            "---1 reply was already entered and was skipped\r\n"
            "---1 offline command was already carried out and was skipped\r\n"
            "---TODOOR.EXT not carried out: the packet was uploaded before\r\n");
  EXPECT_NE(f.screen().find("\r\nYour packet was uploaded before: its TODOOR.EXT was not carried out again\r\n"),
            std::string::npos);

  // The same command written anew (another time in its header) is new.
  Reply again = control(4, "RESET -3");
  again.time = "10:05";
  f.upload({again});
  EXPECT_EQ(pointerOf(f, "RADIO"), 3);
}

// A reader that only changed the caller's conferences may send TODOOR.EXT
// and no reply file. Its commands are carried out; with no reply or control
// message beside them nothing tells the packet sent again from a new one, so
// the same packet again carries them out again.
TEST(OfflineControl, APacketOfTodoorExtAloneIsCarriedOut) {
  ControlFixture f;
  const std::string work = hostFolder(f.s, f.s.WORKDIR);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    writeZip(work + "/VOLTEST.REP", {{"TODOOR.EXT", "AREA 4 a\r\nAREA 3 D\r\n"}});
    const std::string log = f.log();
    f.console->output.clear();

    EXPECT_TRUE(testing::uploadAnsweringPause(f));

    EXPECT_EQ(f.s.CONFSEL[4], "S");
    EXPECT_EQ(f.s.CONFSEL[3], " ");
    EXPECT_TRUE(f.stored("RADIO", "S"));
    EXPECT_TRUE(f.stored("PCTECH", ""));
    EXPECT_EQ(f.screen().find("bad packet"), std::string::npos) << f.screen();
    // The stored profile changes the first time only.
    EXPECT_EQ(f.log().substr(log.size()), "---Uploaded MAIL\r\n---Offline: RADIO added\r\n---Offline: PCTECH dropped\r\n" +
                                              std::string(round == 1 ? "---Saved PROFILE\r\n" : ""));
    EXPECT_TRUE(std::filesystem::is_empty(work));
    // Since then the caller changed them back.
    f.s.CONFSEL[4] = " ";
    f.s.CONFSEL[3] = "A";
  }
}

// More commands than one packet may carry: none is made, and the packet is
// read no further than the limit.
TEST(OfflineControl, MoreThanTheLimitChangesNothing) {
  ControlFixture f;
  std::string lines = "AREA 4 a\r\n";
  for (int n = 1; n <= 1000; ++n) lines += "RESET 4 " + std::to_string(n) + "\r\n";
  const auto before = readFile(f.path(testing::userFileOf("RADIO")));
  const auto profile = f.file(kProfile);
  f.upload({}, lines);
  EXPECT_EQ(f.s.CONFSEL[4], " ");
  EXPECT_EQ(readFile(f.path(testing::userFileOf("RADIO"))), before);
  EXPECT_EQ(f.file(kProfile), profile);
  EXPECT_EQ(f.offlineLines(), std::vector<std::string>{"More than 256 commands in one packet: none was carried out"});
}

}  // namespace
}  // namespace volmar
