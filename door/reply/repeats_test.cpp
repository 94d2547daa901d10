// Replies already entered are not entered again: a packet uploaded twice,
// repeats inside one packet, several nodes at once, and a fingerprint file
// that is missing, damaged, stale or unusable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/packet.h"
#include "testing/transfer.h"
#include "door/reply/fingerprints.h"
#include "door/reply/import.h"
#include "door/reply/repeats.h"
#include "testing/upload.h"
#include "testing/hostcheck.h"

namespace volmar {
namespace {

SampleOptions smallBase() {
  SampleOptions o;
  o.messagesPerConference = 6;
  return o;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string msgFile(const Fixture& f, const std::string& conference) { return f.path(testing::msgFileOf(conference)); }

check::MessageFileShape shapeOf(const std::string& bytes) {
  check::MessageFileShape shape;
  EXPECT_EQ(check::messageFileProblem(bytes, &shape), "");
  return shape;
}

// The subjects of the messages from record `from` to the checkpoint's end.
std::vector<std::string> subjectsFrom(const std::string& file, long from) {
  std::vector<std::string> out;
  check::MessageFileShape shape = shapeOf(file);
  for (long rec = from; rec < shape.nextRec;) {
    std::string h = file.substr(static_cast<size_t>(rec - 1) * 128, 128);
    out.push_back(trimRight(h.substr(75, 25)));
    rec += check::decimalField(h.substr(116, 4));
  }
  return out;
}

std::string fingerprintFile(Fixture& f) { return f.path("door/VOLMARFP.DAT"); }

// Uploads a reply file in a local session (the packet lies in the work
// folder) and returns what the upload added to the door log.
std::string upload(Fixture& f, const std::string& replyBytes) {
  writeZip(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.REP", {{"VOLTEST.MSG", replyBytes}});
  std::string logBefore = f.log();
  f.console->output.clear();
  testing::uploadAnsweringPause(f);
  return f.log().substr(logBefore.size());
}
std::string upload(Fixture& f, const std::vector<Reply>& replies) { return upload(f, replyFile(replies)); }

Reply reply(const std::string& subject, int conference = 3) {
  Reply r;
  r.subject = subject;
  r.conference = conference;
  r.lines = {"Thanks for the answer.", "It works now, " + subject + "."};
  return r;
}

// What a second reply must differ in to be a new message, and what it may
// differ in and still repeat the first.
TEST(Repeats, WhatCountsAsARepeat) {
  struct Case {
    const char* name;
    std::function<void(Reply&)> change;
    std::function<void(std::string&)> rewrite;  // of the reply's own blocks
    bool repeat;
  };
  // The blank padding of the last block as NULs, or one more block of blanks.
  auto nulPadding = [](std::string& blocks) {
    for (size_t i = blocks.size(); i-- > 0 && blocks[i] == ' ';) blocks[i] = '\0';
  };
  auto blankBlock = [](std::string& blocks) {
    blocks += std::string(128, ' ');
    long count = textInt(blocks.substr(116, 6)) + 1;
    blocks.replace(116, 6, padRight(std::to_string(count), 6));
  };
  const Case cases[] = {
      {"the same reply", nullptr, nullptr, true},
      {"another From in the packet", [](Reply& r) { r.from = "SOMEONE ELSE"; }, nullptr, true},
      {"its last block padded with NULs", nullptr, nulPadding, true},
      {"a block of blanks more at the end", nullptr, blankBlock, true},
      {"blanks at the end of every line", [](Reply& r) { for (auto& l : r.lines) l += "    "; }, nullptr, true},
      {"empty lines more at the end", [](Reply& r) { r.lines.insert(r.lines.end(), {"", "  ", ""}); }, nullptr, true},
      {"another date", [](Reply& r) { r.date = "05-24-93"; }, nullptr, false},
      {"another time", [](Reply& r) { r.time = "09:42"; }, nullptr, false},
      {"private where it was public", [](Reply& r) { r.status = '*'; }, nullptr, false},
      {"to another name", [](Reply& r) { r.to = "ALL"; }, nullptr, false},
      {"to another conference", [](Reply& r) { r.conference = 1; }, nullptr, false},
      {"another subject", [](Reply& r) { r.subject = "Modem settings again"; }, nullptr, false},
      {"a word of the text changed", [](Reply& r) { r.lines[0] = "Thanks for the answers."; }, nullptr, false},
      {"a blank inside the text", [](Reply& r) { r.lines[0] = "Thanks for  the answer."; }, nullptr, false},
      {"blanks at the start of a line", [](Reply& r) { r.lines[1] = "  " + r.lines[1]; }, nullptr, false},
      {"an empty line more at the start", [](Reply& r) { r.lines.insert(r.lines.begin(), ""); }, nullptr, false},
      {"a line less", [](Reply& r) { r.lines.pop_back(); }, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(smallBase());
    onDriveC(f);
    plainScreen(f);
    Reply first = reply("Re: Modem settings");
    upload(f, {first});
    std::string pctech = readFile(msgFile(f, "PCTECH")), main = readFile(msgFile(f, "MAIN"));

    Reply second = first;
    if (c.change) c.change(second);
    std::string blocks = replyBlocks(second);
    if (c.rewrite) c.rewrite(blocks);
    std::string added = upload(f, padRight("VOLTEST", 128) + blocks);

    long entered = shapeOf(readFile(msgFile(f, "PCTECH"))).messages - shapeOf(pctech).messages +
                   shapeOf(readFile(msgFile(f, "MAIN"))).messages - shapeOf(main).messages;
    EXPECT_EQ(entered, c.repeat ? 0 : 1);
    EXPECT_EQ(contains(f.screen(), "1 reply was already entered and was skipped\r\n"), c.repeat) << f.screen();
    EXPECT_EQ(contains(added, "---1 reply was already entered and was skipped\r\n"), c.repeat) << added;
  }
}

// A packet with a repeat inside it, the same packet again, then a packet of
// two repeats around a new reply.
TEST(Repeats, APacketUploadedAgainEntersOnlyWhatIsNew) {
  Fixture f(smallBase());
  onDriveC(f);
  plainScreen(f);
  check::MessageFileShape pc = shapeOf(readFile(msgFile(f, "PCTECH")));
  Reply a = reply("Reply A"), b = reply("Reply B"), c = reply("Reply C", 1);

  std::string added = upload(f, {a, b, a, c});
  EXPECT_EQ(added,
            "---Uploaded MAIL\r\n"
            "---1 reply was already entered and was skipped\r\n"
            "---2 messages imported to PCTECH\r\n"
            "---1 message imported to MAIN\r\n");
  EXPECT_EQ(subjectsFrom(readFile(msgFile(f, "PCTECH")), pc.nextRec), (std::vector<std::string>{"Reply A", "Reply B"}));
  auto hostAfterFirst = check::snapshot(f.path("rbbs"));

  added = upload(f, {a, b, a, c});
  EXPECT_EQ(added, "---Uploaded MAIL\r\n---4 replies were already entered and were skipped\r\n");
  EXPECT_TRUE(check::snapshot(f.path("rbbs")) == hostAfterFirst);
  EXPECT_FALSE(contains(f.screen(), "Entering your message"));
  EXPECT_TRUE(contains(f.screen(), "4 replies were already entered and were skipped\r\n")) << f.screen();

  Reply n = reply("Reply N");
  added = upload(f, {a, n, b});
  EXPECT_EQ(added,
            "---Uploaded MAIL\r\n"
            "---2 replies were already entered and were skipped\r\n"
            "---1 message imported to PCTECH\r\n");
  // Numbered on from the last message, without a gap.
  std::string pctech = readFile(msgFile(f, "PCTECH"));
  check::MessageFileShape now = shapeOf(pctech);
  EXPECT_EQ(now.highMsg, pc.highMsg + 3);
  EXPECT_EQ(now.messages, pc.messages + 3);
  EXPECT_EQ(subjectsFrom(pctech, pc.nextRec), (std::vector<std::string>{"Reply A", "Reply B", "Reply N"}));
  EXPECT_TRUE(contains(f.screen(), "Entering your message in the PCTECH conference...\r\n"
                                   "2 replies were already entered and were skipped\r\n"))
      << f.screen();
}

// Two nodes importing the same packet at the same moment, each from its own
// work folder: every reply goes in once.
TEST(Repeats, TwoNodesImportingTheSamePacketEnterEachReplyOnce) {
  Fixture f(smallBase());
  onDriveC(f);
  std::vector<Reply> replies;
  for (int i = 0; i < 40; ++i) {
    Reply r = reply("Reply " + std::to_string(i), i % 2 ? 1 : 3);
    r.lines.assign(1 + (i % 5) * 3, r.subject + " text");
    replies.push_back(r);
  }
  std::map<std::string, check::MessageFileShape> before;
  for (const char* conf : {"PCTECH", "MAIN"}) before[conf] = shapeOf(readFile(msgFile(f, conf)));
  for (int node = 1; node <= 2; ++node) {
    std::string work = f.path("door/NODE" + std::to_string(node));
    makeDirs(work);
    writeFile(work + "/VOLTEST.MSG", replyFile(replies));
  }

  EXPECT_TRUE(importOnNodesAtOnce(f, 2));

  for (const char* conf : {"PCTECH", "MAIN"}) {
    SCOPED_TRACE(conf);
    std::string file = readFile(msgFile(f, conf));
    std::vector<std::string> subjects = subjectsFrom(file, before[conf].nextRec);
    std::multiset<std::string> got(subjects.begin(), subjects.end()), want;
    for (const Reply& r : replies)
      if ((r.conference == 1) == (std::string(conf) == "MAIN")) want.insert(r.subject);
    EXPECT_TRUE(got == want) << got.size() << " entered of " << want.size();
    EXPECT_EQ(shapeOf(file).highMsg, before[conf].highMsg + static_cast<long>(want.size()));
  }
}

// A fingerprint file that is not one of the door's is started again empty;
// the reply goes in, the file then does its work, and what it held before is
// still found among the conference's recent messages.
TEST(Repeats, ADamagedFingerprintFileIsStartedAgain) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> damage;
    const char* problem;
  };
  const Case cases[] = {
      {"bytes of something else", [](Fixture& f) { writeFile(fingerprintFile(f), std::string(5000, '\x5a')); },
       "does not begin as a fingerprint file"},
      {"cut inside its first record", [](Fixture& f) {
         std::string good = readFile(fingerprintFile(f));
         writeFile(fingerprintFile(f), good.substr(0, 100));
       },
       "ends inside a record"},
      {"a header of another layout", [](Fixture& f) {
         std::string good = readFile(fingerprintFile(f));
         good[26] = '1';  // the version
         writeFile(fingerprintFile(f), good);
       },
       "is of another layout"},
      {"a length of no whole records", [](Fixture& f) {
         writeFile(fingerprintFile(f), readFile(fingerprintFile(f)) + "x");
       },
       "ends inside a record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(smallBase());
    onDriveC(f);
    upload(f, {reply("Before the damage")});  // makes the file
    ASSERT_TRUE(fileExists(fingerprintFile(f)));
    c.damage(f);
    check::MessageFileShape pc = shapeOf(readFile(msgFile(f, "PCTECH")));

    std::string added = upload(f, {reply("After the damage"), reply("Before the damage")});
    EXPECT_EQ(added, "---Uploaded MAIL\r\n"
                     "---VOLMARFP.DAT " + std::string(c.problem) + ": it was started again empty\r\n"
                     "---1 reply was already entered and was skipped\r\n"
                     "---1 message imported to PCTECH\r\n");
    added = upload(f, {reply("After the damage")});
    EXPECT_EQ(added, "---Uploaded MAIL\r\n---1 reply was already entered and was skipped\r\n");
    EXPECT_EQ(shapeOf(readFile(msgFile(f, "PCTECH"))).messages, pc.messages + 1);
    EXPECT_EQ(fingerprintFileProblem(readFile(fingerprintFile(f))), "");
  }
}

// Fingerprints of messages the host no longer holds where they point (a
// message file put back from a backup, another message in their place)
// count for nothing: the reply goes in again.
TEST(Repeats, StaleFingerprintsNeverKeepAGenuineReplyOut) {
  Fixture f(smallBase());
  onDriveC(f);
  const std::string original = readFile(msgFile(f, "PCTECH"));
  const check::MessageFileShape pc = shapeOf(original);
  Reply a = reply("Reply A");
  upload(f, {a});

  writeFile(msgFile(f, "PCTECH"), original);  // the sysop restores the file
  std::string added = upload(f, {a});
  EXPECT_EQ(added, "---Uploaded MAIL\r\n---1 message imported to PCTECH\r\n");

  writeFile(msgFile(f, "PCTECH"), original);
  upload(f, {reply("Reply B")});  // now where A's fingerprint points
  added = upload(f, {a});
  EXPECT_EQ(added, "---Uploaded MAIL\r\n---1 message imported to PCTECH\r\n");
  EXPECT_EQ(subjectsFrom(readFile(msgFile(f, "PCTECH")), pc.nextRec), (std::vector<std::string>{"Reply B", "Reply A"}));
}

// The host packs a message file: the first message goes, every later one
// moves down by its records.
void packAwayTheFirstMessage(const std::string& path) {
  std::string file = readFile(path);
  check::MessageFileShape shape = shapeOf(file);
  const size_t first = static_cast<size_t>(shape.nodeRecs + 1) * 128;
  const long count = check::decimalField(file.substr(first + 116, 4));
  file.erase(first, static_cast<size_t>(count) * 128);
  std::string next = padRight(" " + std::to_string(shape.nextRec - count), 7);
  file.replace(74, 7, next);
  writeFile(path, file);
}

// The fingerprint file alone never decides: whatever it holds, a packet
// uploaded again enters nothing, found among the conference's recent
// messages from the caller.
TEST(Repeats, ARepeatIsFoundWhateverTheFingerprintFileHolds) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> trouble;
    std::string log;  // what the second upload logs about the file
  };
  // Every bucket the upload used gets 16 newer fingerprints of other replies.
  auto fill = [](Fixture& f) {
    const std::string bytes = readFile(fingerprintFile(f));
    FingerprintStore store;
    store.open(fingerprintFile(f));
    uint64_t key = 1;
    for (size_t rec = 1; rec * kFingerprintRecord < bytes.size(); ++rec) {
      if (bytes.substr(rec * kFingerprintRecord, kFingerprintRecord) == std::string(kFingerprintRecord, '\0')) continue;
      for (int kept = 0; kept < kFingerprintSlots; ++key)
        if (fingerprintBucket(key * 0x9e3779b97f4a7c15ULL) == static_cast<int>(rec) + 1) {
          store.keep(Fingerprint{key * 0x9e3779b97f4a7c15ULL, 2, 1});
          ++kept;
        }
    }
  };
  const Case cases[] = {
      {"deleted", [](Fixture& f) { std::remove(fingerprintFile(f).c_str()); }, ""},
      {"damaged", [](Fixture& f) { writeFile(fingerprintFile(f), std::string(3000, 'x')); },
       "---VOLMARFP.DAT does not begin as a fingerprint file: it was started again empty\r\n"},
      {"unusable", [](Fixture& f) {
         std::remove(fingerprintFile(f).c_str());
         makeDirs(fingerprintFile(f));
       },
       "---VOLMARFP.DAT cannot be opened or created (error 70): repeats are looked for among the last 5000 "
       "messages of each conference only\r\n"},
      {"full", fill, ""},
      {"stale after a pack", [](Fixture& f) { packAwayTheFirstMessage(msgFile(f, "PCTECH")); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(smallBase());
    onDriveC(f);
    plainScreen(f);
    const std::vector<Reply> packet{reply("Reply A"), reply("Reply B"), reply("Reply C", 1)};
    upload(f, packet);
    c.trouble(f);
    const auto host = check::snapshot(f.path("rbbs"));
    std::string added = upload(f, packet);
    EXPECT_EQ(added, "---Uploaded MAIL\r\n" + c.log + "---3 replies were already entered and were skipped\r\n");
    EXPECT_TRUE(check::snapshot(f.path("rbbs")) == host);
    EXPECT_FALSE(contains(f.screen(), "could not be checked"));
  }
}

// When the fingerprint file cannot be used and the conference's messages
// cannot be followed either, the replies go in and the caller is told.
TEST(Repeats, RepliesGoInWhenRepeatsCannotBeChecked) {
  Fixture f(smallBase());
  onDriveC(f);
  plainScreen(f);
  makeDirs(fingerprintFile(f));
  // The first message's record count leads past the end of the file.
  std::string pctech = readFile(msgFile(f, "PCTECH"));
  const size_t first = static_cast<size_t>(shapeOf(pctech).nodeRecs + 1) * 128;
  pctech.replace(first + 116, 4, "9999");
  writeFile(msgFile(f, "PCTECH"), pctech);

  Reply a = reply("Reply A");
  std::string added = upload(f, {a, a});
  EXPECT_EQ(added,
            "---Uploaded MAIL\r\n"
            "---VOLMARFP.DAT cannot be opened or created (error 70): repeats are looked for among the last 5000 "
            "messages of each conference only\r\n"
            "---1 reply was already entered and was skipped\r\n"
            "---Repeats could not be checked: VOLMARFP.DAT cannot be opened or created (error 70), and the messages "
            "of PCTECH cannot be followed to the end\r\n"
            "---1 message imported to PCTECH\r\n");
  EXPECT_TRUE(contains(f.screen(), "\r\nRepeats could not be checked this time: everything in your packet was taken as new\r\n"))
      << f.screen();
}

// With the fingerprint file of no use, a reply that another node entered
// while this import was on another conference is still found: the
// conference's messages are read on from where this import last looked. For
// a network account, whose replies stand under other senders than its name,
// as for a caller.
TEST(Repeats, AReplyAnotherNodeEnteredMeanwhileIsFoundWithoutTheFingerprintFile) {
  for (bool network : {false, true}) {
    SCOPED_TRACE(network);
    Fixture f(smallBase());
    Fixture other(f.root, smallBase());
    makeDirs(fingerprintFilePath(f.s));
    Reply first = reply("Looked at first"), meanwhile = reply("Entered meanwhile");
    meanwhile.from = "ON ANOTHER BOARD";
    auto enter = [&](Fixture& node, ReplyImport& state, const Reply& r) {
      node.s.networkAccount = state.repeats.anySender = network;
      node.s.SKIPREPLY = 0;
      const std::string blocks = replyBlocks(r);
      reply::Reply value = reply::fromHeader(2, blocks.substr(0, 128));
      value.text = blocks.substr(128);
      enterReply(node.s, state, value);
      return node.s.SKIPREPLY == 0;
    };
    ReplyImport here;
    ASSERT_TRUE(enter(f, here, first));
    // On to another conference: PCTECH's checkpoint is let go.
    ASSERT_TRUE(enter(f, here, reply("Elsewhere", 1)));
    {
      ReplyImport there;
      ASSERT_TRUE(enter(other, there, meanwhile));
      other.s.msgFile.close();
    }
    const std::string pctech = readFile(msgFile(f, "PCTECH"));

    EXPECT_FALSE(enter(f, here, meanwhile));
    EXPECT_FALSE(enter(f, here, first));
    EXPECT_EQ(here.repeats.skipped, 2);
    f.s.msgFile.close();
    EXPECT_TRUE(readFile(msgFile(f, "PCTECH")) == pctech);
  }
}

// The fingerprint file's capacity: a packet of 40 replies sent again after
// 3,000 more replies into the same conferences is caught whole.
TEST(Repeats, APacketSentAgainAfterThousandsOfOtherRepliesIsCaughtWhole) {
  Fixture f(smallBase());
  onDriveC(f);
  std::vector<Reply> packet, others;
  for (int i = 0; i < 40; ++i) packet.push_back(reply("Packet " + std::to_string(i), i % 2 ? 1 : 3));
  for (int i = 0; i < 3000; ++i) others.push_back(reply("Other " + std::to_string(i), i % 2 ? 1 : 3));
  upload(f, packet);
  upload(f, others);
  const auto host = check::snapshot(f.path("rbbs"));
  EXPECT_EQ(upload(f, packet), "---Uploaded MAIL\r\n---40 replies were already entered and were skipped\r\n");
  EXPECT_TRUE(check::snapshot(f.path("rbbs")) == host);
}

}  // namespace
}  // namespace volmar
