// Damaged files and hostile reply packets, each with what the door must do:
// the caller's message or the error handler's report, and host files left
// byte-identical (or, after an import, consistent: checkpoint and records
// agree). Nothing is ever written outside the installation's folders.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/hostcheck.h"
#include "testing/installation.h"
#include "testing/replies.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

using replies::Member;
using replies::Reply;

SampleOptions small() { return fuzz::smallInstallation(); }

// Drive C paths for the shell, and colour off so the screen reads as text.
void prepare(Fixture& f) {
  fuzz::onDriveC(f);
  ALLANSIOFF(f.s);
  ASSIGNTHECOLORCHOICES(f.s);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The reply is a copy, so the caller's object keeps its own count. The records come back without
// the 128-byte block that holds the BBS ID; the cases put that in front with pad(id, 128).
std::string withCount(Reply r, const std::string& count) {
  r.blockCount = count;
  return replies::replyRecords(r);
}

// Number of messages in all message files of a snapshot.
long messageCount(const std::map<std::string, std::string>& files) {
  long n = 0;
  for (const auto& [path, bytes] : files) {
    // A snapshot lists folders too, with a path that ends in /, and those hold no messages.
    if (!check::startsWith(path, "rbbs/msgs/") || path.back() == '/') continue;
    check::MessageFileShape shape;
    // A file that fails the shape check adds nothing, so a message file broken by an import also
    // lowers the total that expectUpload compares.
    if (check::messageFileProblem(bytes, &shape).empty()) n += shape.messages;
  }
  return n;
}

// One uploaded archive and what expectUpload must find afterwards. The packet is a function rather
// than a string because the BBS ID and the root are known only once the Fixture of that run
// exists.
struct PacketCase {
  const char* name;
  // The packet's bytes, given the BBS ID and the installation's root.
  std::function<std::string(const std::string& id, const std::string& root)> packet;
  int entered;          // replies that must reach the host files
  const char* logLine;  // a line the door log must gain ("" = none required)
  const char* screen;   // a text the caller must see ("" = none required)
};

std::string zipOf(const std::string& name, const std::string& bytes) { return replies::zipArchive({{name, bytes}}); }

const std::vector<PacketCase>& packetCases() {
  static const std::vector<PacketCase> cases = {
      {"two good replies",
       [](const std::string& id, const std::string&) {
         // The second subject differs from the default one, so the packet carries two distinct
         // messages and not the same one twice.
         Reply second;
         second.subject = "Another reply";
         return zipOf(id + ".MSG", replies::replyFile(id, {Reply{}, second}));
       },
       2, "---2 messages imported to MAIN", "Entering your message in the "},
      {"a member named with ../",
       [](const std::string& id, const std::string&) {
         // The good reply file beside the bad member matters: with 0 replies entered, the case
         // shows that one bad name refuses the whole packet and does not just skip that member.
         std::string msg = replies::replyFile(id, {Reply{}});
         return replies::zipArchive({{id + ".MSG", msg}, {"../../../ESCAPED.MSG", msg}});
       },
       0, "---VOLTEST.REP refused: ", "A name in your packet holds a folder or drive: "},
      {"a member with an absolute name",
       [](const std::string& id, const std::string& root) {
         // Taken at its word, this name would put the file directly in the installation's root,
         // where expectUpload looks for it.
         return zipOf(root + "/ESCAPED.MSG", replies::replyFile(id, {Reply{}}));
       },
       0, "---VOLTEST.REP refused: ", "A name in your packet holds a folder or drive: "},
      {"a member with a drive and a backslash path",
       [](const std::string& id, const std::string&) {
         // The doubled backslashes are C++ escapes; the member's name is C:..\..\ESCAPED.MSG, with
         // a drive, a relative path and DOS separators in one.
         std::string msg = replies::replyFile(id, {Reply{}});
         return replies::zipArchive({{id + ".MSG", msg}, {"C:..\\..\\ESCAPED.MSG", msg}});
       },
       0, "---VOLTEST.REP refused: ", "A name in your packet holds a folder or drive: "},
      {"the reply file as a symbolic link",
       [](const std::string& id, const std::string&) {
         // The third field makes the member a link and its bytes the link's target. Seen from
         // door/TMP, ../../rbbs/msgs/MESSAGES is the host's own message file.
         return replies::zipArchive({{id + ".MSG", "../../rbbs/msgs/MESSAGES", true}});
       },
       0, "---VOLTEST.REP refused: ", "Your packet holds a link or folder, not a file: \"VOLTEST.MSG\""},
      {"a deflate bomb",
       [](const std::string& id, const std::string&) {
         // 70 << 20 is 73,400,320 blanks, which is past 64 MB once unpacked but deflates to a
         // small archive. The size of the upload therefore gives no hint, and the limit has to
         // hold for the unpacked bytes.
         return zipOf(id + ".MSG", replies::replyFile(id, {Reply{}}) + std::string(70 << 20, ' '));
       },
       0, "---VOLTEST.REP refused: ", "Your packet unpacks to more than the 64 MB allowed."},
      {"10,000 members",
       [](const std::string& id, const std::string&) {
         // The reply file comes first and 10,000 small members follow, which makes the 10001 that
         // the expected message names.
         std::vector<Member> ms{{id + ".MSG", replies::replyFile(id, {Reply{}})}};
         for (int i = 0; i < 10000; ++i) ms.push_back({"F" + std::to_string(i) + ".TXT", "x"});
         return replies::zipArchive(ms);
       },
       0, "---VOLTEST.REP refused: ", "Your packet holds 10001 files, more than the 1000 allowed."},
      {"the reply packet of another BBS",
       [](const std::string&, const std::string&) { return zipOf("OTHERBBS.MSG", replies::replyFile("OTHERBBS", {Reply{}})); },
       0, "---VOLTEST.MSG not found in packet", "Sorry, bad packet uploaded..."},
      {"our file name holding another BBS's reply file",
       [](const std::string& id, const std::string&) { return zipOf(id + ".MSG", replies::replyFile("OTHERBBS", {Reply{}})); },
       0, "---WRONG .REP packet found", "Error: .REP packet does not contain"},
      {"a reply file of 127 bytes",
       [](const std::string& id, const std::string&) { return zipOf(id + ".MSG", replies::replyFile(id, {}).substr(0, 127)); },
       0, "---WRONG .REP packet found", "       a node ID for this bbs!!"},
      {"no archive at all",
       [](const std::string& id, const std::string&) { return replies::replyFile(id, {Reply{}}); },
       0, "---VOLTEST.REP refused: ", "Your packet is not a ZIP archive, or it is damaged."},
      {"an empty packet", [](const std::string&, const std::string&) { return std::string(); }, 0,
       "---VOLTEST.REP refused: ", "Your packet is not a ZIP archive, or it is damaged."},
      {"an archive cut in half",
       [](const std::string& id, const std::string&) {
         // A ZIP archive keeps its central directory at the end, so the first half has lost the
         // list of members even though the data at its start is intact.
         std::string z = zipOf(id + ".MSG", replies::replyFile(id, {Reply{}, Reply{}}));
         return z.substr(0, z.size() / 2);
       },
       0, "---VOLTEST.REP refused: ", "Your packet is not a ZIP archive, or it is damaged."},
  };
  return cases;
}

// The reply file inside an otherwise good packet.
struct ReplyFileCase {
  // The same expectations as in PacketCase, but for the reply file alone: the test zips it under
  // the right member name, so what goes wrong here lies in the blocks and not in the archive.
  const char* name;
  std::function<std::string(const std::string& id)> replyFile;
  int entered;
  const char* logLine;
  const char* screen;
};

// Block numbers in the expected log lines count 128-byte blocks from 1. Block 1 is the BBS ID, so
// the first reply's header is block 2; a default reply takes two blocks (header and text), which
// puts the header after it at block 4. Replies ahead of the damage still count as entered.
const std::vector<ReplyFileCase>& replyFileCases() {
  // The cases keep this text as a bare pointer from c_str(), so it must be static and live as long
  // as they do.
  static const std::string damaged = "The rest of your reply packet is damaged and was not entered.";
  static const std::vector<ReplyFileCase> cases = {
      {"a block count of 0", [](const std::string& id) { return replies::pad(id, 128) + withCount(Reply{}, "0"); }, 0,
       "---Damaged reply at block 2 of VOLTEST.MSG: the rest was not entered", damaged.c_str()},
      {"a block count of 1 (a header alone), then a reply",
       [](const std::string& id) {
         // Without lines the reply is its header block and no text. It still counts as a message,
         // and the reader must find the next header directly behind it, hence 2 entered.
         Reply empty;
         empty.lines.clear();
         return replies::replyFile(id, {empty, Reply{}});
       },
       2, "---2 messages imported to MAIN", ""},
      {"a block count of 999999",
       [](const std::string& id) { return replies::pad(id, 128) + withCount(Reply{}, "999999"); }, 0,
       "---Damaged reply at block 2", damaged.c_str()},
      {"a negative block count", [](const std::string& id) { return replies::pad(id, 128) + withCount(Reply{}, "-2"); },
       0, "---Damaged reply at block 2", damaged.c_str()},
      {"non-digits in the block count",
       [](const std::string& id) { return replies::pad(id, 128) + withCount(Reply{}, "TWO"); }, 0,
       "---Damaged reply at block 2", damaged.c_str()},
      {"a good reply, then one whose count runs past the end",
       [](const std::string& id) { return replies::replyFile(id, {Reply{}}) + withCount(Reply{}, "40"); }, 1,
       "---Damaged reply at block 4", damaged.c_str()},
      {"a reply file cut inside a text block",
       [](const std::string& id) {
         // Five lines of 100 characters fill several text blocks. Cutting 100 bytes leaves 28 of
         // the last 128, so the header's count reaches past the end; the whole reply is then
         // refused at its header, block 2, instead of being entered short.
         Reply r;
         r.lines.assign(5, std::string(100, 'x'));
         std::string file = replies::replyFile(id, {r});
         return file.substr(0, file.size() - 100);
       },
       0, "---Damaged reply at block 2", damaged.c_str()},
      {"a count written with leading zeros",
       [](const std::string& id) { return replies::pad(id, 128) + withCount(Reply{}, "000002"); }, 1,
       "---1 message imported to MAIN", ""},
      {"a count written at the right of its field",
       [](const std::string& id) { return replies::pad(id, 128) + withCount(Reply{}, "     2"); }, 1,
       "---1 message imported to MAIN", ""},
      {"conference 0 and no number field",
       [](const std::string& id) {
         // The title quoted in the expected lines, "A reply", is the subject a Reply has by
         // default.
         Reply r;
         r.conference = 0;
         r.numberField = false;
         return replies::replyFile(id, {r});
       },
       0, "---Reply not entered, conference 0 is not listed: \"A reply\"",
       "Reply not entered, conference 0 is not listed: \"A reply\""},
      {"a conference above the list",
       [](const std::string& id) {
         // 300 is also beyond the 256 conferences that a caller's profile block has room for.
         Reply r;
         r.conference = 300;
         return replies::replyFile(id, {r});
       },
       0, "---Reply not entered, conference 300 is not listed: ", "Reply not entered, conference 300 is not listed: "},
      {"a conference the caller has not joined",
       [](const std::string& id) {
         // The refusal is checked on the screen alone; the empty log text means that no log line
         // is required.
         Reply r;
         r.conference = 5;
         return replies::replyFile(id, {r});
       },
       0, "", " You must join this conference via RBBS first!!"},
  };
  return cases;
}

// Uploads `packet` in a local session (the packet lies in the work folder)
// and checks what changed.
void expectUpload(const std::string& which, const std::function<std::string(const std::string&, const std::string&)>& packet,
                  int entered, const std::string& logLine, const std::string& screen) {
  // Each case gets an installation of its own, so what one packet leaves behind cannot change the
  // outcome of the next.
  Fixture f(small());
  prepare(f);
  // From door/TMP, the member name ../../../ESCAPED.MSG climbs past door and the root and ends
  // here, outside the tree that the snapshots cover. That is why it needs a check of its own.
  const std::string escaped = f.root + "/../ESCAPED.MSG";
  // The packet is in place before the first snapshot, so the upload itself does not count as a
  // change made by the door.
  writeFile(f.path("door/TMP/VOLTEST.REP"), packet(f.s.BBSID, f.root));
  auto before = check::snapshot(f.root);
  // The cut further down takes the log's text from this length on, which relies on the door
  // appending to its log: substr throws if the log has become shorter.
  const std::string logBefore = f.log();
  // The Enter keys are queued before the run, so that prompts on the way find an answer waiting.
  f.type("\r\r\r\r");
  bool left = f.runUntilExit([](Session& s) { UPLOAD(s); });
  // The session's files are closed before the second snapshot, so that it reads them in their
  // final state.
  f.s.msgFile.close();
  f.s.userFile.close();
  f.s.replyFile.close();
  auto after = check::snapshot(f.root);

  // A refused packet is no reason to end the call: UPLOAD must come back normally in these cases
  // too.
  EXPECT_FALSE(left) << which << ": the door was left\n" << f.screen();
  EXPECT_FALSE(fileExists(escaped)) << which;
  EXPECT_FALSE(fileExists(f.root + "/ESCAPED.MSG")) << which;
  for (const auto& path : check::changedPaths(before, after)) {
    const bool host = check::startsWith(path, "rbbs/msgs/");
    // The door's own fingerprints of entered replies lie beside the profile file.
    const bool fingerprints = path == "door/VOLMARFP.DAT";
    // The log and the work folder may change in every case. Message files and fingerprints may
    // change only when a reply was to be entered, and a change elsewhere, the user file for one,
    // fails the case.
    EXPECT_TRUE(path == "door/VOLMAR.LOG" || check::startsWith(path, "door/TMP/") || ((host || fingerprints) && entered > 0))
        << which << ": changed " << path;
    // The count test skips a path that is gone from the second snapshot; without it, after[path]
    // would insert an empty entry.
    if (host && after.count(path)) {
      EXPECT_EQ(check::messageFileProblem(after[path]), "") << which << ": " << path;
    }
    if (after.count(path) && check::startsWith(path, "door/TMP/")) {
      // In a snapshot a folder's path ends in / and a link's content starts with ->, so these two
      // checks keep unpacking to plain files directly in the work folder's tree.
      EXPECT_NE(path.back(), '/') << which << ": made a folder " << path;
      EXPECT_FALSE(check::startsWith(after[path], "->")) << which << ": made a link " << path;
    }
  }
  // Equality catches replies lost as well as replies entered twice or entered after the damage.
  EXPECT_EQ(messageCount(after) - messageCount(before), entered) << which;
  const std::string added = f.log().substr(logBefore.size());
  if (!logLine.empty()) {
    EXPECT_TRUE(contains(added, logLine)) << which << ": log gained\n" << added;
  }
  if (!screen.empty()) {
    EXPECT_TRUE(contains(f.screen(), screen)) << which << ": screen\n" << f.screen();
  }
}

TEST(BadInput, HostileReplyPackets) {
  for (const auto& c : packetCases()) expectUpload(c.name, c.packet, c.entered, c.logLine, c.screen);
}

TEST(BadInput, DamagedReplyFilesInAGoodPacket) {
  // The lambda holds the case by reference, which is enough because expectUpload calls it before
  // it returns.
  for (const auto& c : replyFileCases())
    expectUpload(
        c.name, [&](const std::string& id, const std::string&) { return zipOf(id + ".MSG", c.replyFile(id)); },
        c.entered, c.logLine, c.screen);
}

// Damaged host files: what an operation on them shows, and that it writes
// nothing it should not.
struct HostCase {
  const char* name;
  // Runs after prepare and before the first snapshot, so the damage itself is not taken for a
  // change made by the operation.
  std::function<void(Fixture&)> damage;
  const char* operation;  // "D" download of the main conference, "A" pointer reset, "R" profile recall
  const char* report;     // the error handler's line, "" when the operation must complete
};

// The unpacked size of an archive member, 0 when there is none.
long memberSize(const std::string& archive, const std::string& member) {
  // A missing archive and a missing member both give 0, a size that passes the later block checks;
  // operations that make no packet need no special treatment there. zip_discard closes the archive
  // without writing to it.
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
  if (!za) return 0;
  zip_stat_t st;
  long size = zip_stat(za, member.c_str(), ZIP_FL_NOCASE, &st) == 0 ? static_cast<long>(st.size) : 0;
  zip_discard(za);
  return size;
}

// Records count from 1 and offsets from 0: record 3 at 116 is byte 2 * 128 + 116 = 372. The text
// replaces as many bytes as it has, so it must fill its field with blanks for the old digits to
// vanish; the file's length stays the same.
std::string setField(std::string file, size_t record, size_t at, const std::string& text) {
  file.replace((record - 1) * 128 + at, text.size(), text);
  return file;
}

// An empty report means the operation must cope and finish. A missing file is error 53 for both
// kinds of file, but an empty one differs: the user file gives error 62, while the download from
// an empty message file must complete.
const std::vector<HostCase>& hostCases() {
  // Being static, the two paths can be used in the lambdas below without a capture.
  static const std::string messages = "rbbs/msgs/MESSAGES", users = "rbbs/users/USERS";
  static const std::vector<HostCase> cases = {
      {"the user file is missing", [](Fixture& f) { ::unlink(f.path(users).c_str()); }, "A",
       "Error: 53 in VOLMAR Subroutine: \"OPENUSERFILE\""},
      {"the user file is empty", [](Fixture& f) { writeFile(f.path(users), ""); }, "A",
       "Error: 62 in VOLMAR Subroutine: \"OPENUSERFILE\""},
      {"the user file ends inside a record",
       [](Fixture& f) {
         // With 128-byte records, the last one keeps 58 bytes. The pointer at offsets 50 and 51 is
         // still there, but the stamps from 105 on are cut away.
         std::string u = f.file(users);
         writeFile(f.path(users), u.substr(0, u.size() - 70));
       },
       "A", ""},
      {"the message file is missing", [](Fixture& f) { ::unlink(f.path(messages).c_str()); }, "D",
       "Error: 53 in VOLMAR Subroutine: \"OPENMSGFILE\""},
      {"the message file is empty", [](Fixture& f) { writeFile(f.path(messages), ""); }, "D", ""},
      {"the checkpoint's NEXTREC points past the end",
       [](Fixture& f) { writeFile(f.path(messages), setField(f.file(messages), 1, 74, " 9999  ")); }, "D", ""},
      {"a negative HIGHMSG", [](Fixture& f) { writeFile(f.path(messages), setField(f.file(messages), 1, 0, " -5     ")); },
       "D", ""},
      {"non-digits in HIGHMSG",
       [](Fixture& f) { writeFile(f.path(messages), setField(f.file(messages), 1, 0, " LOTS   ")); }, "D", ""},
      {"a header with a record count of 0",
       [](Fixture& f) { writeFile(f.path(messages), setField(f.file(messages), 3, 116, "0   ")); }, "D", ""},
      {"a header with a negative record count",
       [](Fixture& f) { writeFile(f.path(messages), setField(f.file(messages), 3, 116, "-3  ")); }, "D", ""},
      {"a header whose record count runs past the end",
       [](Fixture& f) { writeFile(f.path(messages), setField(f.file(messages), 3, 116, "9999")); }, "D", ""},
      {"the message file ends inside a text record",
       [](Fixture& f) {
         // 200 is 128 + 72, so the last record goes completely and the one before it keeps 56
         // bytes.
         std::string m = f.file(messages);
         writeFile(f.path(messages), m.substr(0, m.size() - 200));
       },
       "D", ""},
      {"the profile file ends inside the caller's block",
       [](Fixture& f) {
         // A profile has to be saved first so that there is a block to cut, and closed so that the
         // whole of it can be read back.
         f.s.CONFSEL[1] = "A";
         SAVEPROFILE(f.s);
         f.s.profileFile.close();
         std::string p = f.file("door/VOLMAR.PRO");
         // 257 bytes keep the 80-byte header, two conference records and 17 bytes of the third:
         // one 10-character group and the 7-character name of the next, without its scan type.
         writeFile(f.path("door/VOLMAR.PRO"), p.substr(0, 80 * 3 + 17));
       },
       "R", ""},
  };
  return cases;
}

// Only the read stamps (bytes 123-128 of a header) may change in a message
// file, and only pointers and last-call stamps in a user record.
void expectOnlyStampsChanged(const std::string& which, const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after) {
  for (const auto& path : check::changedPaths(before, after)) {
    if (check::startsWith(path, "door/")) continue;
    auto b = before.find(path);
    auto a = after.find(path);
    // ASSERT_TRUE leaves this function on failure, so the iterators below are not used when one
    // side lacks the file.
    ASSERT_TRUE(b != before.end() && a != after.end()) << which << ": " << path << " created or removed";
    const bool users = check::startsWith(path, "rbbs/users/");
    const std::string& old = b->second;
    const std::string& now = a->second;
    // Rewriting a short last record may fill it up to 128 bytes but not add another: 314 bytes may
    // become (314 + 127) / 128 * 128 = 384.
    EXPECT_LE(now.size(), (old.size() + 127) / 128 * 128) << which << ": " << path << " grew";
    for (size_t i = 0; i < std::min(old.size(), now.size()); ++i) {
      size_t at = i % 128;
      // Offsets count from 0 within a 128-byte record, so byte 250 of a message file is offset 122
      // of its second record and may change. In a user record the two bytes from 50 and the
      // fourteen from 105 may.
      bool allowed = users ? (at == 50 || at == 51 || (at >= 105 && at < 119)) : at >= 122;
      if (!allowed && old[i] != now[i]) {
        ADD_FAILURE() << which << ": " << path << " byte " << i << " changed";
        // One report per file is enough; a shifted file would otherwise fail at nearly every byte.
        break;
      }
    }
  }
}

TEST(BadInput, DamagedHostFiles) {
  for (const auto& c : hostCases()) {
    Fixture f(small());
    prepare(f);
    c.damage(f);
    auto before = check::snapshot(f.root);
    const std::string op = c.operation;
    f.type("\r\r\r\r");
    const std::string logBefore = f.log();
    bool left = f.runUntilExit([&](Session& s) {
      // DoorError is caught inside the callback so that ERRORHANDLER runs within the session, and
      // its exit from the door is what runUntilExit then reports as left.
      try {
        if (op == "D") {
          s.CONFSEL[1] = "A";
          s.SELCOUNT = 1;
          s.LASTCMD = "D";
          DOWNLOAD(s);
        } else if (op == "A") {
          s.LASTCMD = "A";
          ALLPOINTERSRESET(s);
        } else {
          s.QUIETRECALL = 0;
          RECALLPROFILE(s);
        }
      } catch (const DoorError& e) {
        ERRORHANDLER(s, e.number);
      }
    });
    f.s.msgFile.close();
    f.s.userFile.close();
    f.s.profileFile.close();
    auto after = check::snapshot(f.root);
    // With a report the door must end, show the line and log the same line behind +++, and host
    // files must stay untouched. Not even the stamps allowed in the other branch may change here.
    if (*c.report) {
      EXPECT_TRUE(left) << c.name;
      EXPECT_TRUE(contains(f.screen(), c.report)) << c.name << ": screen\n" << f.screen();
      EXPECT_TRUE(contains(f.log().substr(logBefore.size()), std::string("+++") + c.report)) << c.name << "\n" << f.log();
      for (const auto& path : check::changedPaths(before, after))
        EXPECT_TRUE(check::startsWith(path, "door/")) << c.name << ": changed " << path;
    } else {
      EXPECT_FALSE(left) << c.name << ": the door was left\n" << f.screen();
      expectOnlyStampsChanged(c.name, before, after);
    }
    // Whatever the message file held, the packet holds whole blocks and no
    // more of them than the file has records.
    const long dat = memberSize(f.path("door/TMP/VOLTEST.QWK"), "MESSAGES.DAT");
    EXPECT_EQ(dat % 128, 0) << c.name;
    // For a message file that is empty or missing the limit is 128, the packet's first block
    // alone. The lookup with [] adds an empty entry for a missing file, so it has to stay behind
    // the comparisons that use before.
    EXPECT_LE(dat, static_cast<long>(128 + before["rbbs/msgs/MESSAGES"].size() * 2)) << c.name;
  }
}

TEST(BadInput, ACallerNameLongerThanTheUserFileHoldsReachesTheErrorHandler) {
  SampleOptions o = small();
  o.firstName = "BARTHOLOMEW-ALEXANDER";
  o.lastName = "VANDERBILT-MONTGOMERY";  // 43 characters with the blank
  // The drive and colour setup is left out because this test reads the log and not the screen.
  Fixture f(o);
  // The snapshot covers the host's folder alone, since the door's log is expected to grow.
  auto before = check::snapshot(f.path("rbbs"));
  bool left = f.runUntilExit([](Session& s) {
    try {
      s.LASTCMD = "A";
      ALLPOINTERSRESET(s);
    } catch (const DoorError& e) {
      ERRORHANDLER(s, e.number);
    }
  });
  EXPECT_TRUE(left);
  // Error 5 is ERR_ILLEGAL_FUNCTION. It must come up while the user file is being opened, before a
  // host byte is written.
  EXPECT_TRUE(contains(f.log(), "+++Error: 5 in VOLMAR Subroutine: \"OPENUSERFILE\"")) << f.log();
  EXPECT_TRUE(check::changedPaths(before, check::snapshot(f.path("rbbs"))).empty());
}

}  // namespace
}  // namespace volmar
