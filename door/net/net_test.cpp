// volmar-net on a sample installation: the toss of a hub's packet, the scan
// into a reply packet for the hub, and what each refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/net/net.h"
#include "door/reply/repeats.h"
#include "testing/fixture.h"
#include "testing/hostcheck.h"
#include "testing/installation.h"
#include "testing/packet.h"
#include "testing/replies.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;
using replies::Reply;

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran net(const Fixture& f, std::vector<std::string> args) {
  args.insert(args.begin(), {"--door", f.path("door")});
  std::ostringstream out, err;
  Ran r;
  r.status = net::runNet(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

const char* const kMap = "; the hub's conferences\nHUB = HUBNET\n10 = MAIN\n11 = PCTECH\n";

void writeMap(const Fixture& f, const std::string& text = kMap) { writeFile(f.path("door/VOLMARNET.CFG"), text); }

// The first lines of a mail packet's CONTROL.DAT: the fifth names the
// board that made it.
std::string controlFile(const std::string& maker = "HUBNET") {
  return "THE HUB\r\nHARBOUR\r\n555-1212\r\nHUB SYSOP\r\n00000," + maker + "\r\n05-18-1993,20:15:00\r\n";
}

// A hub's mail packet: the title block, then each message under the
// conference number of its bytes 124-125 (the number field holds the hub's
// own message number).
std::string hubPacket(const Fixture& f, const std::vector<Reply>& ms, const std::string& name = "HUB.QWK") {
  std::string dat = replies::pad("Produced by the hub", 128);
  int number = 500;
  for (Reply r : ms) {
    r.numberField = false;
    std::string rec = replies::replyRecords(r);
    rec.replace(1, 7, replies::pad(std::to_string(++number), 7));
    dat += rec;
  }
  const std::string path = f.path(name);
  writeFile(path, replies::zipArchive({{"CONTROL.DAT", controlFile()}, {"MESSAGES.DAT", dat}}));
  return path;
}

Reply hubMessage(int conference, const std::string& from, const std::string& subject, char status = ' ') {
  Reply r;
  r.conference = conference;
  r.from = from;
  r.to = "ALL";
  r.subject = subject;
  r.status = status;
  r.lines = {"Written on another board by " + from + ".", "--- its origin"};
  return r;
}

using testing::HostMessage;
std::vector<HostMessage> hostMessages(const Fixture& f, const std::string& conf) {
  return testing::hostMessagesOf(f.file(testing::msgFileOf(conf)));
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NetToss, EntersMappedMessagesWithTheirFieldsCountsTheUnmappedAndNeverTwice) {
  Fixture f(fuzz::smallInstallation());
  writeMap(f);
  const size_t mainBefore = hostMessages(f, "MAIN").size();
  const std::string packet = hubPacket(f, {hubMessage(10, "AL KO", "Meeting on Friday", '*'),
                                           hubMessage(99, "NOBODY HERE", "Not for us"),
                                           hubMessage(10, "BEA RIVERS", "Second one"),
                                           hubMessage(11, "AL KO", "To the techs"),
                                           hubMessage(99, "NOBODY HERE", "Nor this")});
  Ran first = net(f, {"toss", packet});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(has(first.out, "MAIN (hub conference 10): 2 entered, 0 already there\n")) << first.out;
  EXPECT_TRUE(has(first.out, "PCTECH (hub conference 11): 1 entered, 0 already there\n")) << first.out;
  EXPECT_TRUE(has(first.out, "hub conference 99: 2 messages not mapped, left\n")) << first.out;

  std::vector<HostMessage> main = hostMessages(f, "MAIN");
  ASSERT_EQ(main.size(), mainBefore + 2);
  const std::string& h = main[mainBefore].header;
  EXPECT_EQ(h.substr(0, 1), "*");
  EXPECT_EQ(h.substr(5, 31), padRight("AL KO", 31));  // the author, not an account of this board
  EXPECT_EQ(h.substr(36, 22), padRight("ALL", 22));
  EXPECT_EQ(h.substr(58, 8), "20:15:00");
  EXPECT_EQ(h.substr(67, 8), "05-18-93");
  EXPECT_EQ(h.substr(75, 25), padRight("Meeting on Friday", 25));
  EXPECT_EQ(h.substr(122, 6), std::string(6, '\0'));  // never read
  EXPECT_TRUE(has(main[mainBefore].text, "Written on another board by AL KO.\xE3")) << main[mainBefore].text;
  EXPECT_EQ(main[mainBefore + 1].header.substr(0, 1), " ");
  EXPECT_EQ(main[mainBefore + 1].header.substr(5, 10), padRight("BEA RIVERS", 10));
  // The host's number follows the checkpoint, in the header's first four digits.
  EXPECT_EQ(textInt(main[mainBefore + 1].header.substr(1, 4)), textInt(main[mainBefore].header.substr(1, 4)) + 1);

  // Again, and again without the fingerprint file: the conference's recent
  // messages still know every one of them.
  for (bool withoutFingerprints : {false, true}) {
    SCOPED_TRACE(withoutFingerprints);
    if (withoutFingerprints) fs::remove(f.path("door/VOLMARFP.DAT")), fs::remove(f.path("rbbs/VOLMARFP.DAT"));
    Ran again = net(f, {"toss", packet});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.out, "MAIN (hub conference 10): 0 entered, 2 already there\n")) << again.out;
    EXPECT_TRUE(has(again.out, "PCTECH (hub conference 11): 0 entered, 1 already there\n")) << again.out;
    EXPECT_EQ(hostMessages(f, "MAIN").size(), mainBefore + 2);
  }
}

// The sender as a network account's reply has it: no control byte reaches
// the host's header, and a message without one stands under the hub. The
// packet's member names in lower case are found as well.
TEST(NetToss, ASendersControlBytesBecomeBlanksAndNoSenderIsTheHub) {
  Fixture f(fuzz::smallInstallation());
  writeMap(f);
  const size_t before = hostMessages(f, "MAIN").size();
  std::string dat = replies::pad("Produced by the hub", 128);
  for (const Reply& r : {hubMessage(10, "\x1b[2JEVIL\x07ONE", "Escapes"), hubMessage(10, "", "Nobody")})
    dat += replies::replyRecords(r);
  writeFile(f.path("HUB.QWK"), replies::zipArchive({{"control.dat", controlFile()}, {"messages.dat", dat}}));
  Ran r = net(f, {"toss", f.path("HUB.QWK")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<HostMessage> main = hostMessages(f, "MAIN");
  ASSERT_EQ(main.size(), before + 2);
  EXPECT_EQ(main[before].header.substr(5, 31), padRight(" [2JEVIL ONE", 31));
  EXPECT_EQ(main[before + 1].header.substr(5, 31), padRight("HUBNET", 31));
}

TEST(NetToss, RefusesABadPacketAndLeavesTheConferencesAsTheyWere) {
  Fixture f(fuzz::smallInstallation());
  writeMap(f);
  const std::string mainBefore = f.file(testing::msgFileOf("MAIN"));
  std::string damaged = replies::pad("title", 128) + replies::replyRecords(hubMessage(10, "AL KO", "x"));
  damaged.replace(128 + 116, 6, replies::pad("40", 6));  // a count past the end of the file
  const std::string good = replies::pad("title", 128) + replies::replyRecords(hubMessage(10, "AL KO", "x"));
  struct Case {
    const char* what;
    std::string archive;
    const char* says;
  } cases[] = {
      {"not an archive", "plain text, no archive", "was refused"},
      {"a member in a folder", replies::zipArchive({{"../MESSAGES.DAT", damaged}}), "was refused"},
      {"no MESSAGES.DAT", replies::zipArchive({{"CONTROL.DAT", "HUB\r\n"}}), "holds no MESSAGES.DAT"},
      {"a block count past the end", replies::zipArchive({{"CONTROL.DAT", controlFile()}, {"MESSAGES.DAT", damaged}}),
       "is damaged"},
      // Its conference numbers would mean another board's conferences.
      {"no CONTROL.DAT", replies::zipArchive({{"MESSAGES.DAT", good}}), "holds no CONTROL.DAT naming the board"},
      {"another board's packet", replies::zipArchive({{"CONTROL.DAT", controlFile("OTHERBBS")}, {"MESSAGES.DAT", good}}),
       "was made by OTHERBBS, not by the hub HUBNET that VOLMARNET.CFG names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(f.path("BAD.QWK"), c.archive);
    Ran r = net(f, {"toss", f.path("BAD.QWK")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, c.says)) << r.err;
    EXPECT_EQ(f.file(testing::msgFileOf("MAIN")), mainBefore);
  }
  // Nothing unpacked stays behind in the door folder.
  for (const auto& e : fs::directory_iterator(f.path("door")))
    EXPECT_FALSE(e.path().filename().string().rfind("NETTOSS", 0) == 0) << e.path();
}

TEST(NetMap, ErrorsNameTheirLinesAndStopBothCommands) {
  Fixture f(fuzz::smallInstallation());
  struct Case {
    const char* map;
    const char* says;
  } cases[] = {
      {"HUB = HUBNET\n10 = MAIN\n11 = MAIN\n", "line 3: conference MAIN is mapped twice (first on line 2)"},
      {"HUB = HUBNET\n10 = MAIN\n\n10 = PCTECH\n", "line 4: hub conference 10 is mapped twice (first on line 2)"},
      {"HUB = HUBNET\n10 = RADIO\n", "line 2: conference RADIO is not in VOLMAR.LST"},
      {"HUB = HUBNET\nMAIN\n", "line 2: \"MAIN\" is not KEY = VALUE"},
      {"HUB = HUBNET\n70000 = MAIN\n", "line 2: \"70000\" is neither HUB nor a hub conference number"},
  };
  const std::string packet = hubPacket(f, {hubMessage(10, "AL KO", "x")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    writeMap(f, c.map);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"toss", packet}, std::vector<std::string>{"scan", f.path("OUT.REP")}}) {
      Ran r = net(f, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(has(r.err, c.says)) << r.err;
    }
    EXPECT_FALSE(fs::exists(f.path("OUT.REP")));
  }
  fs::remove(f.path("door/VOLMARNET.CFG"));
  Ran none = net(f, {"scan", f.path("OUT.REP")});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(has(none.err, "there is no map file")) << none.err;
}

TEST(NetCommandLine, HelpAndBadCommandLines) {
  std::ostringstream out, err;
  EXPECT_EQ(net::runNet({"-h"}, out, err), 0);
  EXPECT_EQ(out.str().rfind("usage: volmar-net", 0), 0u);
  for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"toss"}, {"scan", "a", "b"},
                                              {"toss", "--done", "P.QWK"}, {"--door"}, {"--bogus", "scan", "X"}}) {
    std::ostringstream o, e;
    EXPECT_EQ(net::runNet(bad, o, e), 2) << (bad.empty() ? "" : bad[0]);
    EXPECT_TRUE(has(e.str(), "usage: volmar-net")) << e.str();
  }
}

// The messages of a reply packet the scan wrote: its message file's title
// and replies.
struct ReplyPacket {
  std::string title;
  std::vector<testing::QwkMessage> messages;
};
ReplyPacket readReplyPacket(const std::string& path) {
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
  EXPECT_NE(za, nullptr);
  ReplyPacket p;
  if (!za) return p;
  zip_stat_t st;
  zip_stat_init(&st);
  EXPECT_EQ(zip_stat(za, "HUBNET.MSG", 0, &st), 0);
  std::string bytes(st.size, '\0');
  zip_file_t* zf = zip_fopen(za, "HUBNET.MSG", 0);
  if (zf) {
    zip_fread(zf, bytes.data(), bytes.size());
    zip_fclose(zf);
  }
  zip_close(za);
  p.title = bytes.substr(0, 128);
  p.messages = testing::readPacketMessages(bytes);
  return p;
}

// A caller of this board posts to MAIN through the door's reply import.
void postLocally(Fixture& f, const std::string& subject) {
  Reply r;
  r.conference = 1;
  r.subject = subject;
  r.lines = {"Posted here."};
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), replies::replyFile(f.s.BBSID, {r}));
  WRITENEWMESSAGES(f.s);
}

// The hub's messages tossed while the caller's replies are imported.
Ran tossDuringImport(Fixture& f, const std::vector<Reply>& fromHub, const std::vector<Reply>& fromCaller) {
  const std::string packet = hubPacket(f, fromHub);
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), replies::replyFile(f.s.BBSID, fromCaller));
  Ran tossed;
  std::thread node([&] { tossed = net(f, {"toss", packet}); });
  WRITENEWMESSAGES(f.s);
  node.join();
  return tossed;
}

// A toss and a caller's reply import on one conference at the same time:
// they take turns on its checkpoint, so every message of both stands once,
// in a message file whose checkpoint describes whole messages.
TEST(NetToss, TakesTurnsWithACallersImport) {
  Fixture f(fuzz::smallInstallation());
  writeMap(f);
  const size_t before = hostMessages(f, "MAIN").size();
  constexpr int kEach = 150;
  std::vector<Reply> fromHub, fromCaller;
  for (int i = 0; i < kEach; ++i) {
    fromHub.push_back(hubMessage(10, "FAR AWAY", "hub " + std::to_string(i)));
    Reply r;
    r.conference = 1;
    r.subject = "local " + std::to_string(i);
    fromCaller.push_back(r);
  }
  const Ran tossed = tossDuringImport(f, fromHub, fromCaller);
  ASSERT_EQ(tossed.status, 0) << tossed.err;

  const std::string file = f.file(testing::msgFileOf("MAIN"));
  EXPECT_EQ(check::messageFileProblem(file), "");
  std::map<std::string, int> subjects;
  const std::vector<HostMessage> main = hostMessages(f, "MAIN");
  for (size_t i = before; i < main.size(); ++i) ++subjects[trimRight(main[i].header.substr(75, 25))];
  EXPECT_EQ(main.size(), before + 2 * kEach);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(subjects["hub " + std::to_string(i)], 1) << i;
    EXPECT_EQ(subjects["local " + std::to_string(i)], 1) << i;
  }
}

// The same messages from the hub and from a caller's import running at the
// same time, with the fingerprint file of no use: each goes in once, by
// whichever comes first. Both change conference at every message, so each
// lets the other in between and must find what the other entered meanwhile
// among the conference's messages read on since its last turn.
TEST(NetToss, MessagesACallerImportsMeanwhileGoInOnceWithoutTheFingerprintFile) {
  Fixture f(fuzz::smallInstallation());
  writeMap(f);
  fs::create_directories(fingerprintFilePath(f.s));
  const char* const conferences[] = {"MAIN", "PCTECH"};
  std::map<std::string, size_t> before;
  for (const char* conf : conferences) before[conf] = hostMessages(f, conf).size();
  constexpr int kEach = 150;
  std::vector<Reply> fromHub, fromCaller;
  for (int i = 0; i < kEach; ++i) {
    Reply r = hubMessage(i % 2 ? 11 : 10, f.s.USERNAME, "both " + std::to_string(i));
    fromHub.push_back(r);
    r.conference = i % 2 ? 3 : 1;
    fromCaller.push_back(r);
  }
  // The caller's in the other order: the two meet, and each finds the rest
  // entered by the other.
  std::reverse(fromCaller.begin(), fromCaller.end());
  const Ran tossed = tossDuringImport(f, fromHub, fromCaller);
  ASSERT_EQ(tossed.status, 0) << tossed.err;

  for (const char* conf : conferences) {
    SCOPED_TRACE(conf);
    EXPECT_EQ(check::messageFileProblem(f.file(testing::msgFileOf(conf))), "");
    const std::vector<HostMessage> messages = hostMessages(f, conf);
    std::map<std::string, int> subjects;
    for (size_t i = before[conf]; i < messages.size(); ++i) ++subjects[trimRight(messages[i].header.substr(75, 25))];
    EXPECT_EQ(messages.size(), before[conf] + kEach / 2);
    for (int i = conf == std::string("MAIN") ? 0 : 1; i < kEach; i += 2)
      EXPECT_EQ(subjects["both " + std::to_string(i)], 1) << i;
  }
}

TEST(NetScan, SendsOnlyThisBoardsMessagesAndMovesOnOnlyWhenThePacketArrived) {
  Fixture f(fuzz::smallInstallation());
  writeMap(f);
  ASSERT_EQ(net(f, {"toss", hubPacket(f, {hubMessage(10, "FAR AWAY", "From the hub")})}).status, 0);
  // Deleted messages are not sent, nor those behind a password (the
  // sample has some of each), which would be anyone's on the hub.
  std::map<std::string, size_t> guarded;
  auto alive = [&](const std::string& conf) {
    size_t n = 0;
    for (const HostMessage& m : hostMessages(f, conf)) {
      if (m.header[115] == '\xE2') continue;
      if (holdsPassword(m.header.substr(100, 15))) ++guarded[conf];
      else ++n;
    }
    return n;
  };
  const size_t local = alive("MAIN") - 1;
  const size_t localTech = alive("PCTECH");
  ASSERT_GT(guarded["MAIN"] + guarded["PCTECH"], 0u);
  const std::string out = f.path("OUT.REP");

  Ran first = net(f, {"scan", out});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const auto& [conf, sent] : {std::pair<std::string, size_t>{"MAIN", local}, {"PCTECH", localTech}}) {
    const std::string kept = guarded[conf] ? ", " + std::to_string(guarded[conf]) + " behind a password kept here" : "";
    EXPECT_TRUE(has(first.out, conf + " (hub conference " + (conf == "MAIN" ? "10" : "11") + "): " +
                                   std::to_string(sent) + " messages to send" + kept + "\n"))
        << first.out;
  }
  ReplyPacket p = readReplyPacket(out);
  EXPECT_EQ(p.title, replies::pad("HUBNET", 128));
  ASSERT_EQ(p.messages.size(), local + localTech);
  const std::string origin = " * Origin: " + f.s.settings.BBSNAME + " (" + f.s.settings.BBSID + ")\xE3";
  std::vector<HostMessage> main = hostMessages(f, "MAIN");
  while (!main.empty() && main[0].header[115] == '\xE2') main.erase(main.begin());
  for (size_t i = 0; i < p.messages.size(); ++i) {
    const testing::QwkMessage& m = p.messages[i];
    SCOPED_TRACE(m.header);
    EXPECT_EQ(textInt(m.header.substr(1, 7)), i < local ? 10 : 11);  // the hub's conference
    EXPECT_EQ(m.header[123], i < local ? 10 : 11);
    EXPECT_FALSE(has(m.header, "FAR AWAY"));  // what the hub sent stays on the hub
    size_t at = m.text.find(origin);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(m.text.find(" * Origin: ", at + 1), std::string::npos);
    EXPECT_EQ(m.text.find_first_not_of(' ', at + origin.size()), std::string::npos);
  }
  // The author is the sender, with the host's date, time and subject.
  EXPECT_EQ(p.messages[0].header.substr(46, 25), main[0].header.substr(5, 25));
  EXPECT_EQ(p.messages[0].header.substr(71, 25), main[0].header.substr(75, 25));
  EXPECT_EQ(p.messages[0].header.substr(8, 8), main[0].header.substr(67, 8));

  // Not confirmed: the same messages go again.
  Ran again = net(f, {"scan", out});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(has(again.out, "still waits")) << again.out;
  EXPECT_EQ(readReplyPacket(out).messages.size(), local + localTech);

  // Confirmed: only what is posted afterwards goes.
  Ran done = net(f, {"scan", "--done", out});
  ASSERT_EQ(done.status, 0) << done.err;
  postLocally(f, "Posted after the scan");
  fs::remove(out);
  Ran next = net(f, {"scan", out});
  ASSERT_EQ(next.status, 0) << next.err;
  p = readReplyPacket(out);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].header.substr(71, 21), "Posted after the scan");
  EXPECT_EQ(p.messages[0].header.substr(46, 25), padRight(f.s.USERNAME, 25));

  // The packet vanished (the script uploaded it): taken as arrived.
  fs::remove(out);
  Ran after = net(f, {"scan", out});
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(has(after.out, "is gone: taken as arrived")) << after.out;
  EXPECT_TRUE(has(after.out, "nothing new to send")) << after.out;
  EXPECT_FALSE(fs::exists(out));

  // --done for a packet that does not wait.
  Ran stray = net(f, {"scan", "--done", out});
  EXPECT_EQ(stray.status, 1);
  EXPECT_TRUE(has(stray.err, "waits")) << stray.err;
}

}  // namespace
}  // namespace volmar
