#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "testing/packet.h"
#include "testing/transfer.h"
#include "testing/replies.h"
#include "testing/upload.h"
#include "testing/caller_line.h"

namespace volmar {
namespace {

// Six messages per conference keep the sample small but still leave old records in front of the
// imported ones, so a test can see that those are untouched.
SampleOptions smallBase() {
  SampleOptions o;
  o.messagesPerConference = 6;
  return o;
}

// high is the last message number given out and next is the record where the next header goes,
// counted from 1. A file whose next is 40 therefore holds 39 records.
struct Checkpoint {
  int high = 0, next = 0, nodes = 0;
};

// Blanks are dropped wherever they stand, so a number parses the same whether its field is padded
// on the left or on the right.
long blanklessNumber(const std::string& field) {
  std::string digits;
  for (char c : field)
    if (c != ' ') digits += c;
  return textInt(digits);
}

// Reads the fixed fields of record 1: bytes 0-7, 74-80 and 126-127. A missing or cut-off file
// makes substr throw std::out_of_range, so a broken sample ends the test here and does not pass as
// zeros.
Checkpoint checkpointOf(const std::string& file) {
  std::string cp = file.substr(0, 128);
  return {static_cast<int>(blanklessNumber(cp.substr(0, 8))), static_cast<int>(blanklessNumber(cp.substr(74, 7))),
          static_cast<int>(blanklessNumber(cp.substr(126, 2)))};
}

// Record n starts at byte (n - 1) * 128, so record 3 starts at 256. The text after a header in
// record n therefore starts at n * 128, which several tests use directly.
std::string recordOf(const std::string& file, int n) { return file.substr(static_cast<size_t>(n - 1) * 128, 128); }

// MAIN is the exception in the naming: its messages are in MESSAGES, while PCTECH, for example,
// has PCTECHM.DEF.
std::string msgFile(Fixture& f, const std::string& conference) {
  return f.path("rbbs/msgs/" + (conference == "MAIN" ? std::string("MESSAGES") : conference + "M.DEF"));
}

// Every file under a folder with its bytes: the host's data before and after.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(folder.c_str());
  // A folder that can't be opened gives an empty map, the same as a folder with no files in it.
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = folder + "/" + n;
    if (e->d_type == DT_DIR) {
      // Files of subfolders get relative keys with a forward slash, such as "msgs/PCTECHM.DEF", so
      // two snapshots compare with a plain ==. An empty subfolder leaves no key.
      for (auto& [k, v] : snapshot(p)) out[n + "/" + k] = v;
    } else {
      out[n] = readFile(p);
    }
  }
  closedir(d);
  return out;
}

// The id goes into the reply file alone; the packet and its member keep the VOLTEST names. A
// different id thus makes a packet that is found and opened but belongs to another BBS.
void placePacket(Fixture& f, const std::vector<Reply>& replies, const std::string& id = "VOLTEST") {
  writeZip(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.REP", {{"VOLTEST.MSG", replyFile(replies, id)}});
}

// The host header the door writes for a reply from the sample caller.
std::string hostHeader(char status, int number, const std::string& to, const std::string& subject,
                       const std::string& passwordField, int blocks) {
  // The widths must add up to one record: 1 + 4 + 31 + 22 + 17 + 25 + 15 + 1 + 4 + 8 = 128. That
  // puts the message number at byte 1, the subject at 75 and the record count at 116, the offsets
  // the tests cut out again.
  std::string h;
  h += status;
  h += padRight(std::to_string(number), 4);
  // The sender is fixed, because the host header carries the caller's own name whatever name the
  // reply gives.
  h += padRight("JOHN SMITH", 31);
  h += padRight(to, 22);
  h += "09:41:00 05-17-93";
  h += padRight(subject, 25);
  h += padRight(passwordField, 15);
  h += '\xE1';
  h += padRight(std::to_string(blocks), 4);
  // The explicit length 2 keeps the NUL after \x05; a plain C string would end before it and leave
  // the record a byte short.
  h += std::string("\x05\x00", 2) + std::string(6, '\0');
  return h;
}

TEST(Upload, RepliesGetTheNextNumbersInTheirConferences) {
  Fixture f(smallBase());
  onDriveC(f);
  plainScreen(f);
  // Both files are read before the upload, since the expected numbers and positions count on from
  // the old checkpoints.
  std::string pctechBefore = readFile(msgFile(f, "PCTECH"));
  std::string mainBefore = readFile(msgFile(f, "MAIN"));
  Checkpoint pc = checkpointOf(pctechBefore), mc = checkpointOf(mainBefore);

  // The expected header still names JOHN SMITH, so a caller can't post under another name by
  // filling in the From field.
  Reply first;  // says it comes from the sysop
  first.from = "JANE SYSOP";
  first.lines = {"First line.", "Second line."};
  Reply toMain;
  toMain.conference = 1;
  toMain.to = "ALL";
  toMain.subject = "Hello all";
  Reply second;
  second.subject = "Long one";
  // Twelve lines of 30 characters plus one line-end byte each are 372 bytes, which fill three
  // blocks of 128 after padding. With its header the reply takes four records.
  second.lines.assign(12, std::string(30, 'z'));  // three text blocks
  placePacket(f, {first, toMain, second});
  std::string logBefore = f.log();

  UPLOAD(f.s);

  std::string pctech = readFile(msgFile(f, "PCTECH"));
  // The first reply takes 2 records and the long one 4, so 6 are added to the next - 1 that were
  // there, giving next + 5.
  ASSERT_EQ(pctech.size(), static_cast<size_t>(pc.next + 5) * 128);
  // Records 2 to next - 1 are the old messages and must come through byte for byte; record 1 is
  // left out because the checkpoint changes.
  EXPECT_TRUE(pctech.substr(128, static_cast<size_t>(pc.next - 2) * 128) ==
              pctechBefore.substr(128, static_cast<size_t>(pc.next - 2) * 128));
  EXPECT_EQ(recordOf(pctech, pc.next), hostHeader(' ', pc.high + 1, "JANE SYSOP", "Re: Modem settings", "^KILL^", 2));
  EXPECT_EQ(recordOf(pctech, pc.next + 1), replyText(first));
  // The two PCTECH replies lie next to each other with consecutive numbers, although a MAIN reply
  // stood between them in the packet.
  EXPECT_EQ(recordOf(pctech, pc.next + 2), hostHeader(' ', pc.high + 2, "JANE SYSOP", "Long one", "^KILL^", 4));
  EXPECT_TRUE(pctech.substr(static_cast<size_t>(pc.next + 2) * 128, 3 * 128) == replyText(second));
  Checkpoint after = checkpointOf(pctech);
  EXPECT_EQ(after.high, pc.high + 2);
  // Six records were written, so the next free one moves up by six.
  EXPECT_EQ(after.next, pc.next + 6);
  // The rest of the checkpoint is the host's.
  EXPECT_EQ(pctech.substr(8, 66), pctechBefore.substr(8, 66));

  std::string mainAfter = readFile(msgFile(f, "MAIN"));
  EXPECT_EQ(recordOf(mainAfter, mc.next), hostHeader(' ', mc.high + 1, "ALL", "Hello all", "^KILL^", 2));
  EXPECT_EQ(checkpointOf(mainAfter).high, mc.high + 1);

  // The log sums up per conference, with PCTECH first as in the packet, while the screen below
  // names a conference for each reply in packet order.
  EXPECT_EQ(f.log(), logBefore +
                         "---Uploaded MAIL\r\n"
                         "---2 messages imported to PCTECH\r\n"
                         "---1 message imported to MAIN\r\n");
  std::string screen = f.screen();
  EXPECT_NE(screen.find("Inserting your mail into the VOLMAR TEST BBS conferences...\r\n"), std::string::npos);
  EXPECT_NE(screen.find("Entering your message in the PCTECH conference...\r\n"
                        "Entering your message in the MAIN conference...\r\n"
                        "Entering your message in the PCTECH conference...\r\n"),
            std::string::npos);
  // An imported packet leaves neither the archive nor the unpacked reply file in the work folder.
  EXPECT_TRUE(dosGlob(f.s, f.s.WORKDIR + "*.rep").empty());
  EXPECT_TRUE(dosGlob(f.s, f.s.WORKDIR + "*.msg").empty());
}

TEST(Upload, StatusAndPasswordOfTheHostHeader) {
  struct Case {
    char status;
    std::string password, to;
    std::string field;  // host positions 101-115
  };
  // A '*' status gives ^READ^ even when a password is set. With a blank status the password itself
  // is kept, and ^KILL^ fills the field when there is none.
  const Case cases[] = {
      {'*', "SECRET", "JANE SYSOP", "^READ^"},   // the password is not kept
      {' ', "", "JANE SYSOP", "^KILL^"},
      {' ', "PW", "JANE SYSOP", "PW"},
      {'*', "", "ALL", "^READ^"},                // private to ALL stays private
      {' ', std::string(12, '\0'), "ALL", "^KILL^"},  // a NUL-filled field is no password
  };
  Fixture f(smallBase());
  onDriveC(f);
  std::vector<Reply> replies;
  for (const auto& c : cases) {
    Reply r;
    r.status = c.status;
    r.password = c.password;
    r.to = c.to;
    r.lines = {"Case " + std::to_string(replies.size())};  // not a repeat of the one before
    replies.push_back(r);
  }
  placePacket(f, replies);
  Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));

  UPLOAD(f.s);

  std::string pctech = readFile(msgFile(f, "PCTECH"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each reply here is a header and one text block, so case i starts 2 * i records after the old
    // next free record: case 3 is at next + 6 with number high + 4.
    std::string h = recordOf(pctech, pc.next + 2 * static_cast<int>(i));
    EXPECT_EQ(h, hostHeader(c.status, pc.high + 1 + static_cast<int>(i), c.to, "Re: Modem settings", c.field, 2))
        << i;
  }
}

// A reply that cannot be entered is read past, and the caller and the door
// log learn of each one: its conference number and subject for one whose
// conference is not listed, the refusal for one the caller has not joined.
TEST(Upload, RepliesNotEnteredAreReadPastAndEachIsTold) {
  Fixture f(smallBase());
  onDriveC(f);
  plainScreen(f);
  std::vector<Reply> replies(5);
  replies[0].numberField = "";  // conference 0
  replies[0].conference = 0;
  replies[0].subject = "To nowhere";
  replies[1].conference = 9;    // above the last listed number
  replies[1].subject = std::string("Gone\x1b[2J") + std::string(16, '\0');  // NUL padded, an escape
  replies[2].conference = 6;    // a gap in the list
  replies[2].subject = "Into the gap";
  replies[3].conference = 5;    // PRIVATE: the caller is not a member
  for (auto& r : replies) r.lines.assign(8, std::string(40, 'q'));  // several blocks each
  replies[4].conference = 3;
  replies[4].subject = "The one that counts";
  placePacket(f, replies);
  auto before = snapshot(f.path("rbbs"));
  Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));
  std::string logBefore = f.log();

  EXPECT_TRUE(testing::uploadAnsweringPause(f));

  auto after = snapshot(f.path("rbbs"));
  for (const auto& [name, bytes] : before) {
    if (name != "msgs/PCTECHM.DEF") {
      EXPECT_TRUE(after[name] == bytes) << name;
    }
  }
  std::string pctech = after["msgs/PCTECHM.DEF"];
  EXPECT_EQ(recordOf(pctech, pc.next).substr(75, 25), padRight("The one that counts", 25));
  EXPECT_EQ(checkpointOf(pctech).high, pc.high + 1);
  const std::vector<std::string> notListed = {
      "Reply not entered, conference 0 is not listed: \"To nowhere\"",
      "Reply not entered, conference 9 is not listed: \"Gone^[[2J\"",
      "Reply not entered, conference 6 is not listed: \"Into the gap\"",
  };
  std::string screen = f.screen();
  for (const std::string& line : notListed) EXPECT_NE(screen.find("\r\n" + line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(screen.find('\x1b'), std::string::npos);
  const std::string refusal =
      "\r\n You have attempted to send mail to the PRIVATE conference.\r\n"
      " You must join this conference via RBBS first!!\r\n\r\n";
  EXPECT_NE(screen.find(refusal), std::string::npos);
  EXPECT_EQ(screen.find("You have attempted"), screen.rfind("You have attempted"));
  EXPECT_EQ(f.log(), logBefore + "---Uploaded MAIL\r\n---" + notListed[0] + "\r\n---" + notListed[1] + "\r\n---" +
                         notListed[2] + "\r\n---1 message imported to PCTECH\r\n");
}

TEST(Upload, AHeaderOnlyReplyIsFollowedByTheNextReply) {
  Fixture f(smallBase());
  onDriveC(f);
  Reply empty;
  // With no lines the reply is its header block alone, so its count is 1 and the next header
  // follows directly. Reading a text block regardless would swallow that header.
  empty.lines.clear();
  empty.subject = "Header only";
  Reply next;
  next.subject = "After it";
  placePacket(f, {empty, next});
  Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));

  UPLOAD(f.s);

  std::string pctech = readFile(msgFile(f, "PCTECH"));
  EXPECT_EQ(recordOf(pctech, pc.next), hostHeader(' ', pc.high + 1, "JANE SYSOP", "Header only", "^KILL^", 1));
  EXPECT_EQ(recordOf(pctech, pc.next + 1), hostHeader(' ', pc.high + 2, "JANE SYSOP", "After it", "^KILL^", 2));
  Checkpoint after = checkpointOf(pctech);
  EXPECT_EQ(after.high, pc.high + 2);
  // One record for the bare header and two for the reply after it.
  EXPECT_EQ(after.next, pc.next + 3);
}

TEST(Upload, ABlockCountThatLeavesTheFileEndsTheImportThere) {
  for (int lie : {0, 99}) {
    SCOPED_TRACE(lie);
    Fixture f(smallBase());
    onDriveC(f);
    plainScreen(f);
    Reply good;
    Reply damaged;
    damaged.blocksField = lie;
    damaged.lines.assign(3, "text");
    Reply toMain;
    toMain.conference = 1;
    placePacket(f, {good, damaged, toMain});
    std::string mainBefore = readFile(msgFile(f, "MAIN"));
    Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));
    std::string logBefore = f.log();

    EXPECT_TRUE(testing::uploadAnsweringPause(f));

    std::string pctech = readFile(msgFile(f, "PCTECH"));
    EXPECT_EQ(checkpointOf(pctech).high, pc.high + 1);
    EXPECT_EQ(checkpointOf(pctech).next, pc.next + 2);
    EXPECT_EQ(pctech.size(), static_cast<size_t>(pc.next + 1) * 128);  // nothing of the damaged reply
    EXPECT_TRUE(readFile(msgFile(f, "MAIN")) == mainBefore);
    EXPECT_NE(f.screen().find("The rest of your reply packet is damaged and was not entered.\r\n"),
              std::string::npos);
    EXPECT_EQ(f.log(), logBefore +
                           "---Uploaded MAIL\r\n"
                           "---Damaged reply at block 4 of VOLTEST.MSG: the rest was not entered\r\n"
                           "---1 message imported to PCTECH\r\n");
  }
}

// The host header's record count has four characters: a reply of 9,999
// records fits, one of 10,000 is read past, and the reply after it goes in.
TEST(Upload, AReplyLongerThanTheRecordCountCanSayIsNotEntered) {
  Fixture f(smallBase());
  onDriveC(f);
  plainScreen(f);
  Reply longest, tooLong, after;
  longest.subject = "Longest";
  longest.lines.assign(9998, std::string(127, 'a'));  // one block a line
  tooLong.subject = "Too long";
  tooLong.lines.assign(9999, std::string(127, 'b'));
  after.subject = "After it";
  placePacket(f, {longest, tooLong, after});
  Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));
  std::string logBefore = f.log();

  EXPECT_TRUE(testing::uploadAnsweringPause(f));

  std::string pctech = readFile(msgFile(f, "PCTECH"));
  EXPECT_EQ(recordOf(pctech, pc.next), hostHeader(' ', pc.high + 1, "JANE SYSOP", "Longest", "^KILL^", 9999));
  EXPECT_EQ(recordOf(pctech, pc.next + 9999), hostHeader(' ', pc.high + 2, "JANE SYSOP", "After it", "^KILL^", 2));
  EXPECT_EQ(checkpointOf(pctech).next, pc.next + 10001);
  EXPECT_EQ(pctech.size(), static_cast<size_t>(pc.next + 10000) * 128);
  std::string screen = f.screen();
  const std::string told = "A reply of 10000 blocks is too long for the message base and was not entered.\r\n";
  EXPECT_NE(screen.find(told), std::string::npos);
  EXPECT_EQ(screen.find(told), screen.rfind(told));
  EXPECT_EQ(f.log(), logBefore +
                         "---Uploaded MAIL\r\n"
                         "---Reply at block 10001 of VOLTEST.MSG not entered: 10000 blocks, more than 9999 in one "
                         "message\r\n"
                         "---2 messages imported to PCTECH\r\n");
}

TEST(Upload, ConferenceFromTheNumberFieldThenTheWordThenTheByte) {
  SampleOptions o = smallBase();
  o.messagesPerConference = 2;
  // 256 does not fit in one byte, so a lookup by the low byte of the word would see 0 and miss
  // this conference.
  o.conferences.push_back({256, "BIG"});
  Fixture f(o);
  onDriveC(f);
  struct Case {
    std::string numberField;
    int word, byte125;
    std::string subject;
  };
  // The blank in byte 125 of the third case would turn the word 3 into 3 + 32 * 256 = 8195, which
  // is not in the list, so the low byte 3 has to be used and leads to PCTECH. In the last case the
  // number field 3 beats the word 7.
  const Case cases[] = {
      {"256", 256, -1, "both places"},    // a reader that fills 2-8 and 124-125
      {"", 256, -1, "word only"},
      {"", 3, ' ', "byte only"},          // 125 left blank
      {"3", 7, -1, "number field wins"},
  };
  std::vector<Reply> replies;
  for (const auto& c : cases) {
    Reply r;
    r.numberField = c.numberField;
    r.conferenceWord = c.word;
    r.byte125 = c.byte125;
    r.subject = c.subject;
    replies.push_back(r);
  }
  placePacket(f, replies);
  Checkpoint big = checkpointOf(readFile(msgFile(f, "BIG")));
  Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));
  std::string logBefore = f.log();

  UPLOAD(f.s);

  std::string bigAfter = readFile(msgFile(f, "BIG")), pcAfter = readFile(msgFile(f, "PCTECH"));
  // Each reply takes two records, so the second one in a conference starts at next + 2. The
  // subject at byte 75 shows which case landed there.
  EXPECT_EQ(recordOf(bigAfter, big.next).substr(75, 25), padRight("both places", 25));
  EXPECT_EQ(recordOf(bigAfter, big.next + 2).substr(75, 25), padRight("word only", 25));
  EXPECT_EQ(recordOf(pcAfter, pc.next).substr(75, 25), padRight("byte only", 25));
  EXPECT_EQ(recordOf(pcAfter, pc.next + 2).substr(75, 25), padRight("number field wins", 25));
  EXPECT_EQ(f.log(), logBefore +
                         "---Uploaded MAIL\r\n---2 messages imported to BIG\r\n---2 messages imported to PCTECH\r\n");
}

TEST(Upload, ARefusedOrForeignPacketLeavesTheHostFilesAlone) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    bool notZip;
    std::string logLine;
    int64_t maxBytes = 64LL << 20;
  };
  std::string msg = replyFile({Reply{}});
  const Case cases[] = {
      {"a member climbing out", {{"VOLTEST.MSG", msg}, {"..\\..\\rbbs\\msgs\\PCTECHM.DEF", msg}}, false,
       "---VOLTEST.REP refused: the member "},
      {"an absolute member", {{"/VOLTEST.MSG", msg}}, false, "---VOLTEST.REP refused: the member "},
      {"not an archive", {}, true, "---VOLTEST.REP refused: the archive is not a readable ZIP file"},
      {"another BBS's packet", {{"VOLTEST.MSG", replyFile({Reply{}}, "OTHERBBS")}}, false,
       "---WRONG .REP packet found"},
      {"more bytes than allowed", {{"VOLTEST.MSG", msg + std::string(8192, ' ')}}, false,
       "---VOLTEST.REP refused: the members would unpack to more than 4096 bytes", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(smallBase());
    onDriveC(f);
    f.s.settings.unzipMaxBytes = c.maxBytes;
    std::string rep = hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.REP";
    if (c.notZip) writeFile(rep, std::string(3000, 'Z'));
    else writeZip(rep, c.members);
    f.type("\r");
    auto before = snapshot(f.path("rbbs"));
    std::string logBefore = f.log();

    UPLOAD(f.s);

    EXPECT_TRUE(snapshot(f.path("rbbs")) == before);
    std::string added = f.log().substr(logBefore.size());
    EXPECT_NE(added.find(c.logLine), std::string::npos) << added;
    EXPECT_EQ(added.find("imported"), std::string::npos) << added;
  }
}

// A packet refused before anything of it is unpacked: the caller reads what
// was wrong with it in the caller's own terms, not that its reply file was
// missing, and the door log keeps the details.
TEST(Upload, ARefusedPacketTellsTheCallerWhy) {
  using replies::Member;
  const std::string msg = replyFile({Reply{}});
  // A stored member whose bytes no longer match their CRC.
  std::string damaged = replies::zipArchive({{"VOLTEST.MSG", msg, false, true}});
  damaged[damaged.find(msg.substr(0, 128)) + 200] ^= 1;
  struct Case {
    const char* what;
    std::string packet;
    std::string told;
    long maxMembers = 1000;
    int64_t maxBytes = 64LL << 20;
    bool folderInTheWay = false;
  };
  const Case cases[] = {
      {"not an archive", msg, "Your packet is not a ZIP archive, or it is damaged."},
      {"a member that fails its check", damaged, "A file in your packet is damaged: \"VOLTEST.MSG\""},
      {"a member climbing out",
       replies::zipArchive({{"VOLTEST.MSG", msg}, {"..\\..\\rbbs\\msgs\\PCTECHM.DEF", msg}}),
       "A name in your packet holds a folder or drive: \"..\\..\\rbbs\\msgs\\PCTEC...\""},
      {"a control character in a name", replies::zipArchive({{"VOLTEST.MSG", msg}, {"A\x01.TXT", "x"}}),
       "A name in your packet is empty, too long or holds control characters."},
      {"a device name", replies::zipArchive({{"VOLTEST.MSG", msg}, {"AUX.MSG", "x"}}),
       "A name in your packet is a DOS device name: \"AUX.MSG\""},
      {"a link", replies::zipArchive({{"VOLTEST.MSG", "../../rbbs/msgs/MESSAGES", true}}),
       "Your packet holds a link or folder, not a file: \"VOLTEST.MSG\""},
      {"a password", replies::zipArchive({{"VOLTEST.MSG", msg, false, false, true}}),
       "Your packet holds a file with a password: \"VOLTEST.MSG\""},
      {"one name twice", replies::zipArchive({{"voltest.msg", msg}, {"VOLTEST.MSG", msg}}),
       "Your packet holds two files of one name: \"VOLTEST.MSG\""},
      {"more members than allowed", replies::zipArchive({{"VOLTEST.MSG", msg}, {"A.TXT", "a"}, {"B.TXT", "b"}}),
       "Your packet holds 3 files, more than the 2 allowed.", 2},
      {"more bytes than allowed", replies::zipArchive({{"VOLTEST.MSG", msg + std::string(2 << 20, ' ')}}),
       "Your packet unpacks to more than the 1 MB allowed.", 1000, 1 << 20},
      {"a folder of the BBS in the way", replies::zipArchive({{"VOLTEST.MSG", msg}}),
       "This BBS could not unpack your packet: please tell the sysop.", 1000, 64LL << 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(smallBase());
    onDriveC(f);
    plainScreen(f);
    f.s.settings.unzipMaxMembers = c.maxMembers;
    f.s.settings.unzipMaxBytes = c.maxBytes;
    const std::string work = hostFolder(f.s, f.s.WORKDIR);
    writeFile(work + "/VOLTEST.REP", c.packet);
    if (c.folderInTheWay) makeDirs(work + "/VOLTEST.MSG");
    const std::string logBefore = f.log();

    EXPECT_TRUE(testing::uploadAnsweringPause(f));

    const std::string screen = f.screen();
    EXPECT_NE(screen.find("\r\nSorry, bad packet uploaded...\r\n" + c.told + "\r\n\r\n<press return to continue>"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("not found in packet"), std::string::npos);
    const std::string added = f.log().substr(logBefore.size());
    EXPECT_EQ(added.find("---Uploaded MAIL\r\n---VOLTEST.REP refused: "), 0u) << added;
    EXPECT_EQ(added.find("not found in packet"), std::string::npos) << added;
  }
}

// The menu clears the screen as soon as it comes back (with colour off its
// lines push the upload's off the screen): an upload that told the caller
// more than its counts waits for Enter first; one that only counted does not.
TEST(Upload, TheResultsWaitForTheCallerBeforeTheMenu) {
  struct Case {
    bool colour;
    bool notice;  // a reply whose conference is not listed
  };
  const Case cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.colour ? "colour" : "no colour") + (c.notice ? ", a notice" : ", counts only"));
    Fixture f(smallBase());
    onDriveC(f);
    if (c.colour) {
      ANSIINIT(f.s);
      ASSIGNTHECOLORCHOICES(f.s);
    } else {
      ALLANSIOFF(f.s);
      ASSIGNTHECOLORCHOICES(f.s);
    }
    f.console->output.clear();
    Reply lost;
    lost.conference = 9;
    lost.subject = "Lost";
    Reply entered;
    entered.subject = "Entered";
    placePacket(f, c.notice ? std::vector<Reply>{entered, lost} : std::vector<Reply>{entered});
    f.type("U\r");
    f.answer("<press return to continue>", "\r");

    EXPECT_TRUE(f.runUntilExit(MAINLOOP));  // the idle limit ends it once the keys run out

    const std::string screen = f.screen();
    const std::string last = c.notice ? "Reply not entered, conference 9 is not listed: \"Lost\"\r\n"
                                      : "Entering your message in the ";
    const size_t result = screen.find(last);
    ASSERT_NE(result, std::string::npos) << screen;
    // What comes back first after the upload: the menu's screen clear, or
    // without colour its first line.
    const size_t menu = screen.find(c.colour ? "\x1b[2J" : "VOLMAR (tm) Mail Door", result);
    ASSERT_NE(menu, std::string::npos) << screen.substr(result);
    const size_t pause = screen.find("<press return to continue>", result);
    if (c.notice) {
      EXPECT_LT(pause, menu) << screen.substr(result);
    } else {
      EXPECT_EQ(pause, std::string::npos) << screen.substr(result);
    }
  }
}

// The whole upload over a real line: the caller's terminal sends the packet
// and the replies arrive in the host files. XMODEM pads the packet with 0x1A
// to a whole block, which the unpacking must take.
TEST(Upload, AReplyPacketSentOverTheLineIsImported) {
  struct Case {
    std::string protocol;
    std::vector<std::string> sender;
    std::string logName;
  };
  const Case cases[] = {
      {"Zmodem", {"sz", "-b", "VOLTEST.REP"}, "Zmodem"},
      {"Ymodem", {"sb", "-b", "VOLTEST.REP"}, "Ymodem Batch"},
      {"Xmodem", {"sx", "-b", "VOLTEST.REP"}, "Xmodem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    Fixture f(smallBase(), true);
    onDriveC(f);
    CallerLine line;
    f.s.settings.comDevices['1'] = line.doorDevice();
    // Bounds a stuck transfer, so a broken protocol ends in a failed check instead of a hanging
    // test.
    f.s.settings.transferLimitSeconds = 60;
    drainedDriver(f);
    f.s.PROTOCOL = c.protocol;
    std::string caller = f.path("caller");
    makeDirs(caller);
    Reply r;
    r.subject = "Over the line";
    writeZip(caller + "/VOLTEST.REP", {{"VOLTEST.MSG", replyFile({r})}});
    Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));
    std::string logBefore = f.log();

    // The sender has to be running before UPLOAD is called, since UPLOAD occupies this thread
    // while it receives. Its exit status is collected afterwards, and 0 means the sending side
    // also saw the transfer through.
    pid_t sender = line.start(c.sender, caller);
    UPLOAD(f.s);
    EXPECT_EQ(CallerLine::wait(sender), 0);

    std::string pctech = readFile(msgFile(f, "PCTECH"));
    EXPECT_EQ(recordOf(pctech, pc.next).substr(75, 25), padRight("Over the line", 25));
    EXPECT_EQ(checkpointOf(pctech).high, pc.high + 1);
    // The protocol line is written after the import lines, and for Ymodem it carries a longer name
    // than the setting.
    EXPECT_EQ(f.log(), logBefore + "---Uploaded MAIL\r\n---1 message imported to PCTECH\r\n---Used " +
                           c.logName + " protocol\r\n");
  }
}

// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> out;
  // A missing folder gives an empty set, like an empty folder. Subfolders appear by name and are
  // not entered.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
  }
  return out;
}

// One node, two callers: the first uploads a packet with members the import
// has no use for, the second downloads mail. Nothing of the first caller's
// packet stays in the work folder or reaches the second caller's packet,
// whether the packet was imported or refused.
TEST(Upload, MembersOfAnyNameLeaveWithTheUpload) {
  struct Case {
    const char* name;
    std::string id;     // the BBS the reply file names
    bool withReplies;  // a reply file in the packet at all
    bool imported;
  };
  const Case cases[] = {
      {"imported", "VOLTEST", true, true},
      {"another BBS's packet", "OTHERBBS", true, false},
      {"no reply file", "VOLTEST", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(smallBase());
    onDriveC(f);
    plainScreen(f);
    const std::string work = hostFolder(f.s, f.s.WORKDIR);
    std::vector<std::pair<std::string, std::string>> members = {
        {"NOTE.TXT", "read me"}, {"readme", "lower case"}, {"VOLTEST.NDX", "an index"}};
    if (c.withReplies) members.push_back({"VOLTEST.MSG", replyFile({Reply{}}, c.id)});
    writeZip(work + "/VOLTEST.REP", members);
    f.type("\r");

    UPLOAD(f.s);
    // A refused upload keeps the received packet until the session ends, as
    // it always has; the next mail packet leaves it out.
    std::set<std::string> kept;
    if (!c.imported) kept.insert("VOLTEST.REP");
    // The whole set is compared, so a leftover of any name fails the test, not just the members
    // known here.
    EXPECT_EQ(namesIn(work), kept);

    // The same session state goes on to the download, so whatever the upload left in the work
    // folder would be there to be packed.
    f.s.CONFSEL[3] = "A";
    f.s.SELCOUNT = 1;
    DOWNLOAD(f.s);
    std::set<std::string> packet = testing::zipNames(work + "/VOLTEST.QWK");
    // Shows that a mail packet was really built; without it the checks for absent names below
    // would pass on an empty result.
    EXPECT_TRUE(packet.count("MESSAGES.DAT"));
    for (const char* leftover : {"NOTE.TXT", "README", "VOLTEST.MSG"}) EXPECT_FALSE(packet.count(leftover)) << leftover;
  }
}

TEST(Upload, AMissingMessageFileIsAnErrorOfTheRoutineThatOpensIt) {
  Fixture f(smallBase());
  onDriveC(f);
  placePacket(f, {Reply{}});
  // The file goes after the fixture and packet are ready, so the first failure is the import's
  // attempt to open it.
  std::remove(msgFile(f, "PCTECH").c_str());
  try {
    UPLOAD(f.s);
    FAIL() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, 53);
  }
  // ROUTINE still names the routine that was running when the error was thrown, so an error report
  // can point at it.
  EXPECT_EQ(f.s.ROUTINE, "OPENMSGFILE");
  // The failed open must not create an empty message file in place of the missing one.
  EXPECT_FALSE(fileExists(msgFile(f, "PCTECH")));
}

// A console that fails on the first text holding `at`, as a line gone in
// the middle of the import does.
struct ConsoleFailingAt : ScriptedConsole {
  explicit ConsoleFailingAt(std::string text) : at(std::move(text)) {}
  void write(const std::string& bytes) override {
    if (bytes.find(at) != std::string::npos) throw DoorError(57, "the console failed");
    ScriptedConsole::write(bytes);
  }
  std::string at;
};

// An import that fails after entering a reply lets the checkpoint's lock go
// only once the records it held in memory are written: once another node
// can take the lock, the checkpoint it reads counts the reply entered.
TEST(Upload, AFailureMidImportWritesWhatItHeldBeforeTheLockGoes) {
  Fixture f(smallBase());
  auto console = std::make_unique<ConsoleFailingAt>("is not listed");
  f.console = console.get();
  f.s.console = std::move(console);
  Reply entered;
  entered.subject = "Entered first";
  Reply nowhere;
  nowhere.conference = 6;
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), replyFile({entered, nowhere}, f.s.BBSID));
  const int high = checkpointOf(readFile(msgFile(f, "PCTECH"))).high;

  EXPECT_THROW(WRITENEWMESSAGES(f.s), DoorError);
  const int fd = ::open(msgFile(f, "PCTECH").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 128;
  const bool free = fcntl(fd, F_OFD_SETLK, &fl) == 0;
  EXPECT_EQ(checkpointOf(readFile(msgFile(f, "PCTECH"))).high, high + 1);
  ::close(fd);
  EXPECT_TRUE(free);
}

TEST(Upload, ACancelledReceiveIsLoggedAsSuch) {
  Fixture f(smallBase(), true);
  onDriveC(f);
  f.type("C\r");
  std::string logBefore = f.log();
  auto before = snapshot(f.path("rbbs"));
  UPLOAD(f.s);
  // "Uploaded MAIL" is logged for a cancelled receive too, so that line by itself does not show
  // that mail came in.
  EXPECT_EQ(f.log(), logBefore + "---Uploaded MAIL\r\n---Cancelled the reply packet upload\r\n");
  EXPECT_TRUE(snapshot(f.path("rbbs")) == before);
}

// Two nodes importing into one conference at the same moment: every reply
// gets its own number and records.
TEST(Upload, TwoNodesImportingAtOnceLoseNothing) {
  Fixture f(smallBase());
  onDriveC(f);
  const int perNode = 50;
  std::string pctechBefore = readFile(msgFile(f, "PCTECH"));
  Checkpoint pc = checkpointOf(pctechBefore);
  std::set<std::string> expected;
  int expectedRecords = 0;
  for (int node = 1; node <= 2; ++node) {
    std::vector<Reply> replies;
    for (int i = 0; i < perNode; ++i) {
      Reply r;
      r.subject = "node " + std::to_string(node) + " reply " + std::to_string(i);
      // The texts run to 1, 4, 7 or 10 lines of about 20 bytes, hence one or two blocks. Mixed
      // lengths make overlapping writes show up as wrong text or a broken chain of counts.
      r.lines.assign(1 + (i % 4) * 3, r.subject + " text");
      replies.push_back(r);
      // Subject and padded text together identify a reply, and the same key is rebuilt from the
      // message file below.
      expected.insert(r.subject + "|" + replyText(r));
      // One header plus the text blocks. Each node has 26 replies of two records and 24 of three,
      // so 124 records, and both together 248.
      expectedRecords += 1 + static_cast<int>(replyText(r).size() / 128);
    }
    std::string work = f.path("door/NODE" + std::to_string(node));
    makeDirs(work);
    // The reply file is laid down already unpacked, so the nodes start with the import itself and
    // meet at the message file.
    writeFile(work + "/VOLTEST.MSG", replyFile(replies));
  }

  EXPECT_TRUE(importOnNodesAtOnce(f, 2));

  std::string pctech = readFile(msgFile(f, "PCTECH"));
  Checkpoint after = checkpointOf(pctech);
  EXPECT_EQ(after.high, pc.high + 2 * perNode);
  EXPECT_EQ(after.next, pc.next + expectedRecords);
  std::set<std::string> found;
  std::set<long> numbers;
  int rec = pc.next;
  // Walks from header to header by the record counts, as a reader of the message file must. One
  // wrong count throws off what follows it.
  while (rec < after.next) {
    std::string h = recordOf(pctech, rec);
    int count = static_cast<int>(textInt(h.substr(116, 4)));
    // A count of 0 would keep the loop on the same record for good, so the test ends here instead.
    ASSERT_GE(count, 1) << "record " << rec;
    numbers.insert(textInt(h.substr(1, 4)));
    std::string text = pctech.substr(static_cast<size_t>(rec) * 128, static_cast<size_t>(count - 1) * 128);
    found.insert(trimRight(h.substr(75, 25)) + "|" + text);
    rec += count;
  }
  EXPECT_EQ(rec, after.next);
  // Compared inside EXPECT_TRUE so that a failure prints two counts and not the full text of a
  // hundred replies.
  EXPECT_TRUE(found == expected) << found.size() << " intact of " << expected.size();
  // A number given out twice would shrink the set. A hundred different numbers from high + 1 to
  // high + 100 leave no gap either.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(2 * perNode));
  EXPECT_EQ(*numbers.begin(), pc.high + 1);
  EXPECT_EQ(*numbers.rbegin(), pc.high + 2 * perNode);
}

// An import keeps a conference's checkpoint locked while its replies follow
// one another, and lets it go before it takes another conference's: two
// nodes taking two conferences in opposite orders both finish, nothing
// lost, and an import leaves no checkpoint locked.
TEST(Upload, NodesImportingConferencesInOppositeOrdersBothFinish) {
  Fixture f(smallBase());
  onDriveC(f);
  const std::vector<std::string> names = {"MAIN", "PCTECH"};
  std::map<std::string, Checkpoint> before;
  for (const std::string& n : names) before[n] = checkpointOf(readFile(msgFile(f, n)));
  std::map<std::string, std::set<std::string>> expected;
  for (int node = 1; node <= 2; ++node) {
    std::vector<Reply> replies;
    // Thirty replies in runs of five change conference five times per node, which gives the nodes
    // several chances to want each other's file. Each conference ends up with 15 replies from each
    // node.
    for (int i = 0; i < 30; ++i) {
      Reply r;
      // Runs of five to one conference, then the other; node 2 starts with MAIN.
      const bool main = (i / 5 + node) % 2 == 0;
      r.conference = main ? 1 : 3;
      r.subject = "node " + std::to_string(node) + " reply " + std::to_string(i);
      r.lines.assign(1 + i % 3, r.subject + " text");
      replies.push_back(r);
      expected[main ? "MAIN" : "PCTECH"].insert(r.subject + "|" + replyText(r));
    }
    std::string work = f.path("door/NODE" + std::to_string(node));
    makeDirs(work);
    writeFile(work + "/VOLTEST.MSG", replyFile(replies));
  }

  EXPECT_TRUE(importOnNodesAtOnce(f, 2));

  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string bytes = readFile(msgFile(f, n));
    const Checkpoint after = checkpointOf(bytes);
    // The set's size serves as the count because subjects differ by node and reply number: 30 for
    // each conference.
    EXPECT_EQ(after.high, before[n].high + static_cast<int>(expected[n].size()));
    std::set<std::string> found;
    for (int rec = before[n].next; rec < after.next;) {
      const std::string h = recordOf(bytes, rec);
      const int count = static_cast<int>(textInt(h.substr(116, 4)));
      ASSERT_GE(count, 1) << "record " << rec;
      found.insert(trimRight(h.substr(75, 25)) + "|" +
                   bytes.substr(static_cast<size_t>(rec) * 128, static_cast<size_t>(count - 1) * 128));
      rec += count;
    }
    EXPECT_TRUE(found == expected[n]) << found.size() << " intact of " << expected[n].size();
  }

  // The same packet again in this process (every reply a repeat now): the
  // import ends with no checkpoint locked.
  f.s.WORKDIR = f.s.HOMEDIR + "NODE1\\";
  WRITENEWMESSAGES(f.s);
  for (const std::string& n : names) {
    // Opened for writing as well, since a write lock needs a writable descriptor.
    const int fd = ::open(msgFile(f, n).c_str(), O_RDWR);
    // The braces zero the struct: the range then starts at byte 0, and l_pid is 0, which
    // F_OFD_SETLK requires.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 128;
    // An open file description lock belongs to the descriptor, not the process, so a lock the
    // import still held in this same process would conflict; an ordinary lock of the process would
    // not. The call does not wait but fails at once if the record is taken.
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0) << n << ": the checkpoint is free again";
    ::close(fd);
  }
}

// An extended-mode reader writes a To or Subject longer than the header's
// 25 characters whole as a line at the top of the text: those lines are
// taken out, the fields get the long values as far as the host holds them,
// the text is entered in the blocks it now needs, and a second upload of the
// same packet is still a repeat. A writer's own first lines in those forms,
// for fields the header holds whole, go in as written. A control message
// with a Subject line at its top is still a command.
TEST(Upload, AnExtendedReadersHeaderLinesAreHeaderNotText) {
  Fixture f(smallBase());
  onDriveC(f);
  plainScreen(f);
  const std::string longTo = "Bartholomew Fitzgerald-Worthington III";
  const std::string longSubject = "A rather long subject line that exceeds twenty-five characters";
  Reply r;
  r.to = longTo;  // the header holds its first 25 characters
  r.subject = longSubject;
  r.lines = {"To: " + longTo, "Subject: " + longSubject, "", "My own first line.", "Subject: mine too"};
  r.lines.push_back(std::string(120, 'w'));  // the reader's lines make it three blocks; two are left
  Reply memo;
  memo.to = "All";
  memo.subject = "Meeting";
  memo.lines = {"To: All members of the club", "", "Subject: Meeting of the club on Tuesday evening", "See you."};
  Reply command;
  command.conference = 4;
  command.to = "VOLMAR";
  command.subject = "ADD";
  command.lines = {"Subject: ADD", ""};
  placePacket(f, {r, memo, command});
  Checkpoint pc = checkpointOf(readFile(msgFile(f, "PCTECH")));
  ASSERT_EQ(replyText(r).size(), 3u * 128);

  testing::uploadAnsweringPause(f);

  std::string pctech = readFile(msgFile(f, "PCTECH"));
  EXPECT_EQ(recordOf(pctech, pc.next),
            hostHeader(' ', pc.high + 1, longTo.substr(0, 22), longSubject.substr(0, 25), "^KILL^", 3));
  Reply entered;
  entered.lines = {"My own first line.", "Subject: mine too", std::string(120, 'w')};
  EXPECT_TRUE(pctech.substr(static_cast<size_t>(pc.next) * 128, 2 * 128) == replyText(entered));
  EXPECT_EQ(recordOf(pctech, pc.next + 3), hostHeader(' ', pc.high + 2, "All", "Meeting", "^KILL^", 2));
  EXPECT_EQ(pctech.substr(static_cast<size_t>(pc.next + 3) * 128), replyText(memo));
  EXPECT_EQ(checkpointOf(pctech).next, pc.next + 5);
  EXPECT_NE(f.log().find("---Offline: RADIO added\r\n"), std::string::npos) << f.log();
  EXPECT_EQ(f.log().find("imported to RADIO"), std::string::npos) << f.log();

  auto host = snapshot(f.path("rbbs"));
  placePacket(f, {r});
  EXPECT_TRUE(testing::uploadAnsweringPause(f));
  EXPECT_TRUE(snapshot(f.path("rbbs")) == host);
  EXPECT_NE(f.screen().find("1 reply was already entered and was skipped"), std::string::npos);
}

}  // namespace
}  // namespace volmar
