// The steps that take a reply, as read, into a conference: the host header
// it gets, the repeat check, placing its records and remembering it.
#include "door/reply/placing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/text.h"
#include "door/core/session.h"
#include "door/reply/import.h"
#include "testing/fixture.h"
#include "testing/reply_value.h"

namespace volmar {
namespace {

replies::Reply written(int conference = 3) {
  replies::Reply r;
  r.conference = conference;
  r.to = "JANE SYSOP";
  r.from = "SOMEBODY ELSE";
  r.subject = "Modem settings";
  r.lines = {"Thanks for the answer."};
  return r;
}

TEST(Placing, TheHostHeaderOfAReply) {
  Session s;
  s.USERNAME = "JOHN SMITH";
  s.HIGHMSG = 41;
  auto header = [](char status, const std::string& passwordField) {
    return std::string(1, status) + "42  " + padRight("JOHN SMITH", 31) + padRight("JANE SYSOP", 22) +
           "20:15:00 05-18-93" + padRight("Modem settings", 25) + padRight(passwordField, 15) + "\xE1" + "2   " +
           std::string("\x05\x00", 2) + std::string(6, '\0');
  };
  struct Case {
    const char* what;
    char status;
    std::string password, blocksField;
    std::string expected;
  };
  const std::string nuls(12, '\0');
  const Case cases[] = {
      {"public, no password", ' ', "", "", header(' ', "^KILL^")},
      {"public, a NUL-filled password", ' ', nuls, "", header(' ', "^KILL^")},
      {"public, a password", ' ', "SECRET", "", header(' ', "SECRET")},
      {"private", '*', "SECRET", "", header('*', "^READ^")},
      {"a count with leading zeros", ' ', "", "000002", header(' ', "^KILL^")},
      {"a count at the right of its field", ' ', "", "     2", header(' ', "^KILL^")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    replies::Reply w = written();
    w.status = c.status;
    w.blockCount = c.blocksField;
    std::string block = replies::replyRecords(w).substr(0, 128);
    block.replace(96, 12, padRight(c.password, 12, c.password == nuls ? '\0' : ' '));
    EXPECT_EQ(hostHeader(s, reply::fromHeader(2, block)), c.expected);
  }
}

// A reply as read goes into its conference as the next message, once: the
// same reply again, in this import or the next, is a repeat, and the
// fingerprint file names where it went.
TEST(Placing, AReplyIsEnteredOnceAndRemembered) {
  SampleOptions o;
  o.messagesPerConference = 6;
  Fixture f(o);
  f.s.IMPORTED = 0;
  f.s.REPLYTAB.assign(1, "");
  const std::string file = f.path("rbbs/msgs/PCTECHM.DEF");
  const std::string before = readFile(file);
  const reply::Reply r = testing::replyValue(written());

  // An import holds the conference's checkpoint locked until it ends, so
  // the second import starts once the first has gone.
  auto state = std::make_unique<ReplyImport>();
  f.s.SKIPREPLY = 0;
  enterReply(f.s, *state, r);
  EXPECT_EQ(f.s.SKIPREPLY, 0);
  EXPECT_EQ(f.s.IMPORTED, 1);
  EXPECT_EQ(f.s.REPLYTAB[1], "PCTECH");
  // The rewritten checkpoint goes out with the message file, as at the end
  // of an import.
  f.s.msgFile.close();
  const std::string entered = readFile(file);
  ASSERT_GE(entered.size(), before.size() + 2 * 128);
  const size_t headerAt = entered.size() - 2 * 128;
  const std::string h = entered.substr(headerAt, 128);
  EXPECT_EQ(h.substr(5, 31), padRight("JOHN SMITH", 31));
  EXPECT_EQ(h.substr(75, 25), padRight("Modem settings", 25));
  EXPECT_EQ(entered.substr(headerAt + 128), r.text);
  EXPECT_NE(f.screen().find("Entering your message in the "), std::string::npos);

  ASSERT_EQ(state->repeats.entered.size(), 1u);
  const Fingerprint kept{state->repeats.entered.begin()->first, state->repeats.entered.begin()->second, 0};
  EXPECT_EQ(kept.headerRecord, static_cast<int32_t>(headerAt / 128 + 1));
  FingerprintStore store;
  store.open(fingerprintFilePath(f.s));
  bool found = false;
  for (const Fingerprint& fp : store.lookup(kept.key)) found |= fp.headerRecord == kept.headerRecord;
  EXPECT_TRUE(found);
  store.close();

  f.s.SKIPREPLY = 0;
  enterReply(f.s, *state, r);
  EXPECT_EQ(f.s.SKIPREPLY, 1);
  EXPECT_EQ(state->repeats.skipped, 1);
  state.reset();
  ReplyImport next;
  f.s.SKIPREPLY = 0;
  enterReply(f.s, next, r);
  EXPECT_EQ(f.s.SKIPREPLY, 1);
  EXPECT_EQ(next.repeats.skipped, 1);
  EXPECT_EQ(f.s.IMPORTED, 1);
  f.s.msgFile.close();
  EXPECT_TRUE(readFile(file) == entered);
}

// A reply for a conference it cannot go into is told and leaves the host's
// files alone.
TEST(Placing, AReplyThatCannotGoInIsToldWhy) {
  SampleOptions o;
  o.messagesPerConference = 6;
  Fixture f(o);
  f.s.IMPORTED = 0;
  const std::string pctech = readFile(f.path("rbbs/msgs/PCTECHM.DEF"));
  const std::string privateFile = readFile(f.path("rbbs/msgs/PRIVATEM.DEF"));
  const struct {
    int conference;
    std::string told;
  } cases[] = {
      {6, "Reply not entered, conference 6 is not listed: \"Modem settings\""},
      {300, "Reply not entered, conference 300 is not listed: \"Modem settings\""},
      {5, " You must join this conference via RBBS first!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conference);
    ReplyImport state;
    f.s.SKIPREPLY = 0;
    f.s.uploadNotices = false;
    f.console->output.clear();
    enterReply(f.s, state, testing::replyValue(written(c.conference)));
    EXPECT_EQ(f.s.SKIPREPLY, 1);
    EXPECT_TRUE(f.s.uploadNotices);
    EXPECT_NE(f.screen().find(c.told), std::string::npos) << f.screen();
  }
  EXPECT_EQ(f.s.IMPORTED, 0);
  EXPECT_TRUE(readFile(f.path("rbbs/msgs/PCTECHM.DEF")) == pctech);
  EXPECT_TRUE(readFile(f.path("rbbs/msgs/PRIVATEM.DEF")) == privateFile);
}

}  // namespace
}  // namespace volmar
