// Three boards of a mail network on real files: a hub and two nodes. Callers
// on every board post through the door; each node's scan goes to the hub's
// door as an upload of the node's network account (a local session of the
// whole door), the hub's door builds the node's packet in the same call, and
// the built volmar-net tosses it. Afterwards every message written anywhere
// is on all three boards exactly once, with its author, subject, date and
// time, in the mapped conference, and nothing came back to the board it was
// written on. One round loses a node's upload on the way, another the node's
// word that the upload arrived; one packet is tossed twice; callers download
// on every board all the while.
//
// With VOLMAR_NET_PACKETS naming a folder, the packets the hub's door built
// for the nodes are kept there (NODE-ROUND.QWK), each with the list of what
// it holds (NODE-ROUND.txt: "conference|from|subject" lines), for a reader to
// open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/fixture.h"
#include "testing/packet.h"
#include "testing/replies.h"
#include "testing/transfer.h"
#include "tools/sample/hostfiles.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;
using replies::Reply;

const std::string kPause = "<press return to continue>";
const std::string kMenu = "Enter your selection: ";
const std::string kSelect = "Enter your selection <return quits";

// The keyboard of a local caller who follows a script: each step's keys go
// in once its prompt has appeared after the previous step's, its action (a
// reply packet put into the work folder, say) just before; every pause on
// the way is answered with Return.
class ScriptedCaller : public ScriptedConsole {
 public:
  struct Step {
    std::string prompt, keys;
    std::function<void()> before = {};
  };
  std::deque<Step> steps;

  int readKey() override {
    if (keys.empty()) {
      const size_t pause = output.find(kPause, seen_);
      const size_t step = steps.empty() ? std::string::npos : output.find(steps.front().prompt, seen_);
      if (pause != std::string::npos && (step == std::string::npos || pause < step)) {
        seen_ = pause + kPause.size();
        type("\r");
      } else if (step != std::string::npos) {
        Step next = steps.front();
        steps.pop_front();
        seen_ = step + next.prompt.size();
        if (next.before) next.before();
        type(next.keys);
      }
    }
    return ScriptedConsole::readKey();
  }

 private:
  size_t seen_ = 0;
};

// A message as its board wrote it, and what marks it in its text.
struct Written {
  std::string area;    // the network's name of its conference: MAIN or TECH, else the board's own
  std::string board;   // the BBS ID of the board it was written on
  std::string from, subject, date, time;  // as the host holds them (time HH:MM:SS)
  std::string line;    // its first line of text
};

struct Board {
  std::string id, name;
  std::string callerFirst, callerLast;
  std::vector<SampleConference> conferences;
  std::map<std::string, std::string> areas;  // network area -> the board's conference
  std::vector<std::string> network;          // the hub's network accounts
  std::string map;                           // a node's VOLMARNET.CFG
  SampleOptions options;
  std::unique_ptr<Fixture> f;

  std::string caller() const { return callerFirst + " " + callerLast; }
  std::string path(const std::string& relative) const { return f->path(relative); }
  int number(const std::string& conference) const {
    for (const SampleConference& c : conferences)
      if (c.name == conference) return c.number;
    return -1;
  }
};

struct DoorCall {
  int status = -1;
  std::string screen;
  bool allSteps = false;
};

// A local session of the whole door on the board's door folder `door`
// (node `node`, whose drop file names the account).
DoorCall callDoor(const Board& b, const std::string& door, char node, const std::string& account,
                  std::vector<ScriptedCaller::Step> steps) {
  const size_t blank = account.find(' ');
  SampleOptions named = b.options;
  named.firstName = account.substr(0, blank);
  named.lastName = account.substr(blank + 1);
  writeFile(b.path(std::string("rbbs/DORINFO") + node + ".DEF"), sampleDropFile(named, "COM0", "0", "0"));
  Fixture f(b.f->root, b.options, false, false);
  auto caller = std::make_unique<ScriptedCaller>();
  ScriptedCaller* c = caller.get();
  c->steps.assign(steps.begin(), steps.end());
  f.console = c;
  f.s.console = std::move(caller);
  DoorCall r;
  r.status = runDoor(f.s, std::string(1, node) + " " + b.path(door) + "/");
  r.screen = c->output;
  r.allSteps = c->steps.empty();
  return r;
}

// A second door folder of the board (its own settings and work folder, the
// host files, profile file and log shared), for callers at the same time.
void addDoorFolder(const Board& b, const std::string& door) {
  fs::create_directories(b.path(door + "/TMP"));
  for (const char* name : {"VOLMAR.CFG", "VOLMAR.LST", "volmar.ini", "VOLMAR.HLP", "welcome", "epilog"})
    fs::copy_file(b.path(std::string("door/") + name), b.path(door + "/" + name));
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// The built volmar-net on the board's door folder.
Ran volmarNet(const Board& b, std::vector<std::string> words) {
  const std::string outFile = b.path("net.out"), errFile = b.path("net.err");
  words.insert(words.begin(), {"volmar-net", "--door", b.path("door")});
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(VOLMAR_BUILD_DIR "/volmar-net", argv.data());
    _exit(127);
  }
  Ran r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outFile);
  r.err = readFile(errFile);
  return r;
}

// Callers downloading on a board, one session after another on its second
// door folder, until the stop file appears: each session must end well and
// leave its packet.
class Downloaders {
 public:
  void start(const Board& b, const std::string& conference) {
    const std::string stop = b.path("stop");
    std::remove(stop.c_str());
    stops_.push_back(stop);
    const pid_t pid = fork();
    if (pid == 0) {
      int status = 0;
      try {
        int sessions = 0;
        while (!fileExists(stop) || sessions == 0) {
          DoorCall s = callDoor(b, "door2", '2', b.caller(),
                                {{kMenu, "S\r"}, {kSelect, conference + "\rA\r"}, {kSelect, "\r"}, {kMenu, "D\r"},
                                 {kMenu, "R\r"}});
          if (s.status != 0 || !s.allSteps || !fileExists(b.path("door2/TMP/" + b.id + ".QWK"))) {
            status = 1;
            break;
          }
          ++sessions;
        }
      } catch (...) {
        status = 2;
      }
      _exit(status);
    }
    pids_.push_back(pid);
  }
  // True when every caller's every session ended well.
  bool stop() {
    for (const std::string& s : stops_) writeFile(s, "");
    bool ok = true;
    for (pid_t pid : pids_) {
      int status = 0;
      waitpid(pid, &status, 0);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pids_.clear();
    stops_.clear();
    return ok;
  }
  ~Downloaders() { stop(); }

 private:
  std::vector<pid_t> pids_;
  std::vector<std::string> stops_;
};

// A host message's fields as the checks compare them.
struct HostFields {
  std::string from, subject, date, time, text;
};
std::vector<HostFields> hostMessages(const Board& b, const std::string& conference) {
  std::vector<HostFields> out;
  for (const testing::HostMessage& m : testing::hostMessagesOf(readFile(b.path(testing::msgFileOf(conference))))) {
    const std::string& h = m.header;
    if (h[115] != '\xE2')
      out.push_back({trimRight(h.substr(5, 31)), trimRight(h.substr(75, 25)), h.substr(67, 8), h.substr(58, 8), m.text});
  }
  return out;
}

class Network {
 public:
  Network() {
    hub_.id = "HUBNET";
    hub_.name = "HARBOUR HUB";
    hub_.callerFirst = "HELEN";
    hub_.callerLast = "HUBBARD";
    hub_.conferences = {{1, "MAIN"}, {2, "LOCAL"}, {3, "TECH"}};
    hub_.areas = {{"MAIN", "MAIN"}, {"TECH", "TECH"}};
    hub_.network = {"NODE ALPHA", "NODE BRAVO"};

    alpha_.id = "ALPHA";
    alpha_.name = "ALPHA BOARD";
    alpha_.callerFirst = "ANNA";
    alpha_.callerLast = "ADAMS";
    alpha_.conferences = {{1, "MAIN"}, {3, "TECH"}, {4, "RADIO"}};
    alpha_.areas = {{"MAIN", "MAIN"}, {"TECH", "TECH"}};
    alpha_.map = "; the hub and its conferences\nHUB = HUBNET\n1 = MAIN\n3 = TECH\n";

    // Other numbers and names for the same conferences, and a main
    // conference of its own.
    bravo_.id = "BRAVO";
    bravo_.name = "BRAVO BOARD";
    bravo_.callerFirst = "BORIS";
    bravo_.callerLast = "BLACK";
    bravo_.conferences = {{1, "MAIN"}, {2, "PCTECH"}, {5, "CHAT"}};
    bravo_.areas = {{"MAIN", "CHAT"}, {"TECH", "PCTECH"}};
    bravo_.map = "HUB = HUBNET\n1 = CHAT\n3 = PCTECH\n";

    for (Board* b : boards()) install(*b);
    std::string network = "NETWORK = ";
    for (const std::string& account : hub_.network) network += (network.back() == ' ' ? "" : ", ") + account;
    writeFile(hub_.path("door/volmar.ini"), readFile(hub_.path("door/volmar.ini")) + network + "\n");
    for (Board* b : boards()) addDoorFolder(*b, "door2");
    for (Board* b : {&alpha_, &bravo_}) {
      writeFile(b->path("door/VOLMARNET.CFG"), b->map);
      fs::create_directories(b->path("out"));
      fs::create_directories(b->path("in"));
    }
    if (const char* keep = std::getenv("VOLMAR_NET_PACKETS")) keep_ = keep;
  }

  std::vector<Board*> boards() { return {&hub_, &alpha_, &bravo_}; }
  Board& hub() { return hub_; }
  Board& alpha() { return alpha_; }
  Board& bravo() { return bravo_; }
  const std::map<std::string, Written>& written() const { return written_; }

  // Two messages by the board's caller in each of its conferences, posted
  // with a reply packet uploaded in a local session.
  void post(Board& b, int round) {
    std::vector<Reply> rs;
    std::vector<Written> ws;
    int k = 0;
    for (const SampleConference& c : b.conferences)
      for (int i = 1; i <= 2; ++i) {
        ++k;
        Reply r;
        r.conference = c.number;
        r.from = b.caller();
        r.subject = b.id + " " + c.name + " r" + std::to_string(round) + " n" + std::to_string(i);
        const std::string line = "Posted on " + b.name + " by " + b.caller() + " in round " + std::to_string(round) +
                                 ", message " + std::to_string(i) + ".";
        r.lines = {line, "", "A second paragraph."};
        rs.push_back(r);
        Written w{areaOf(b, c.name), b.id, b.caller(), r.subject, "06-" + two(10 + round) + "-93",
                  two(8 + k) + ":" + two(round * 10) + ":00", line};
        ws.push_back(w);
      }
    std::string file = replies::pad(b.id, 128);
    for (size_t i = 0; i < rs.size(); ++i) {
      std::string rec = replies::replyRecords(rs[i]);
      rec.replace(8, 8, ws[i].date);
      rec.replace(16, 5, ws[i].time.substr(0, 5));
      file += rec;
    }
    const std::string rep = b.path("door/TMP/" + b.id + ".REP");
    DoorCall s = callDoor(b, "door", '0', b.caller(),
                          {{kMenu, "U\r", [&] { writeZip(rep, {{b.id + ".MSG", file}}); }}, {kMenu, "R\r"}});
    ASSERT_EQ(s.status, 0) << s.screen;
    ASSERT_TRUE(s.allSteps) << s.screen;
    for (const Written& w : ws) written_[w.subject] = w;
  }

  // A node's call to the hub: the scan's packet uploaded (unless the node
  // has nothing to send), the node's packet built, the upload confirmed and
  // the packet tossed. What may go wrong on the way, goes wrong.
  enum class Trouble { none, uploadLost, confirmationLost, tossedTwice };
  void call(Board& node, const std::string& account, int round, Trouble trouble) {
    SCOPED_TRACE(node.id + " round " + std::to_string(round));
    const std::string out = node.path("out/HUBNET.REP");
    Ran scan = volmarNet(node, {"scan", out});
    ASSERT_EQ(scan.status, 0) << scan.err;
    if (trouble == Trouble::uploadLost) return;  // the call never reached the hub
    std::vector<ScriptedCaller::Step> steps;
    if (fileExists(out))
      steps.push_back({kMenu, "U\r", [&] { fs::copy_file(out, hub_.path("door/TMP/HUBNET.REP"), fs::copy_options::overwrite_existing); }});
    if (trouble != Trouble::confirmationLost)
      steps.insert(steps.end(), {{kMenu, "S\r"}, {kSelect, "ALLSINCE\r"}, {kSelect, "\r"}, {kMenu, "D\r"}});
    steps.push_back({kMenu, "R\r"});
    const std::string packet = hub_.path("door/TMP/HUBNET.QWK");
    std::remove(packet.c_str());
    DoorCall s = callDoor(hub_, "door", '0', account, steps);
    ASSERT_EQ(s.status, 0) << s.screen;
    ASSERT_TRUE(s.allSteps) << s.screen;
    if (trouble == Trouble::confirmationLost) return;  // the line dropped after the upload
    if (fileExists(out)) {
      Ran done = volmarNet(node, {"scan", "--done", out});
      ASSERT_EQ(done.status, 0) << done.err;
      fs::remove(out);
    }
    if (!fileExists(packet)) {
      ++emptyCalls_;
      return;
    }
    const std::string in = node.path("in/HUBNET.QWK");
    fs::copy_file(packet, in, fs::copy_options::overwrite_existing);
    packets_.push_back({node.id, round, in + "." + std::to_string(round)});
    fs::copy_file(in, packets_.back().copy);
    keepForReader(packets_.back());
    for (int time = 1; time <= (trouble == Trouble::tossedTwice ? 2 : 1); ++time) {
      Ran toss = volmarNet(node, {"toss", in});
      ASSERT_EQ(toss.status, 0) << toss.err;
      // Nothing the hub sends is there already, the second toss excepted:
      // a message of the node's own would be.
      for (const auto& [area, conference] : node.areas) {
        const std::string label = conference + " (hub conference " + std::to_string(hub_.number(area)) + "): ";
        const size_t at = toss.out.find(label);
        if (at == std::string::npos) continue;
        const std::string counts = toss.out.substr(at + label.size(), toss.out.find('\n', at) - at - label.size());
        if (time == 1) EXPECT_TRUE(counts.find(" entered, 0 already there") != std::string::npos) << toss.out;
        else EXPECT_EQ(counts.substr(0, 10), "0 entered,") << toss.out;
      }
    }
  }

  struct Packet {
    std::string node;
    int round;
    std::string copy;
  };
  const std::vector<Packet>& packets() const { return packets_; }
  int emptyCalls() const { return emptyCalls_; }

  std::string areaOf(const Board& b, const std::string& conference) const {
    for (const auto& [area, c] : b.areas)
      if (c == conference) return area;
    return b.id + " " + conference;  // a conference of the board's own
  }

 private:
  static std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

  void install(Board& b) {
    b.options.bbsName = b.name;
    b.options.bbsId = b.id;
    b.options.firstName = b.callerFirst;
    b.options.lastName = b.callerLast;
    b.options.conferences = b.conferences;
    b.options.messagesPerConference = 1;
    b.options.writeExtras = false;
    b.f = std::make_unique<Fixture>(b.options, false, false);
    // Every conference's users: the sysop, the caller and, on the hub, the
    // other boards' accounts; two messages from before the network.
    std::vector<SampleUser> users;
    for (std::string name : {std::string("JANE SYSOP"), b.caller()}) users.push_back({name});
    for (const std::string& n : hub_.network)
      if (&b == &hub_) users.push_back({n});
    for (const SampleConference& c : b.conferences) {
      std::vector<SampleMessage> ms;
      for (int i = 1; i <= 2; ++i) {
        SampleMessage m;
        m.number = i;
        m.from = "JANE SYSOP";
        m.subject = b.id + " " + c.name + " old " + std::to_string(i);
        m.date = "05-0" + std::to_string(i) + "-93";
        m.time = "1" + std::to_string(i) + ":30:00";
        m.lines = {"Written on " + b.name + " before the network, message " + std::to_string(i) + "."};
        ms.push_back(m);
        written_[m.subject] = {areaOf(b, c.name), b.id, m.from, m.subject, m.date, m.time, m.lines[0]};
      }
      writeMessageFile(b.path(testing::msgFileOf(c.name)), ms, 1);
      writeUserFile(b.path(testing::userFileOf(c.name)), users, 64);
    }
  }

  void keepForReader(const Packet& p) {
    if (keep_.empty()) return;
    const std::string base = keep_ + "/" + p.node + "-" + std::to_string(p.round);
    fs::copy_file(p.copy, base + ".QWK", fs::copy_options::overwrite_existing);
    std::string list;
    for (const testing::QwkMessage& m :
         testing::readPacketMessages(replies::memberOf(p.copy, "MESSAGES.DAT")))
      list += std::to_string(static_cast<unsigned char>(m.header[123]) | static_cast<unsigned char>(m.header[124]) << 8) +
              "|" + trimRight(m.header.substr(46, 25)) + "|" + trimRight(m.header.substr(71, 25)) + "\n";
    writeFile(base + ".txt", list);
  }

  Board hub_, alpha_, bravo_;
  std::map<std::string, Written> written_;  // by subject
  std::vector<Packet> packets_;
  std::string keep_;
  int emptyCalls_ = 0;
};

// Every message written in a network area is on every board exactly once,
// as written; a board's conferences hold nothing else; each copy away from
// a node carries that node's origin line, once.
void expectEveryMessageEverywhereOnce(Network& net) {
  for (Board* b : net.boards()) {
    for (const SampleConference& c : b->conferences) {
      const std::string area = net.areaOf(*b, c.name);
      SCOPED_TRACE(b->id + " " + c.name);
      std::map<std::string, int> seen;
      for (const HostFields& m : hostMessages(*b, c.name)) {
        ++seen[m.subject];
        auto it = net.written().find(m.subject);
        if (it == net.written().end()) {
          ADD_FAILURE() << "a message nobody wrote: " << m.subject;
          continue;
        }
        const Written& w = it->second;
        EXPECT_EQ(w.area, area) << m.subject;
        EXPECT_EQ(m.from, w.from) << m.subject;
        EXPECT_EQ(m.date, w.date) << m.subject;
        EXPECT_EQ(m.time, w.time) << m.subject;
        EXPECT_NE(m.text.find(w.line + "\xE3"), std::string::npos) << m.subject;
        const bool fromANode = w.board != net.hub().id;
        const size_t origins = testing::count(m.text, " * Origin: ");
        EXPECT_EQ(origins, fromANode && w.board != b->id ? 1u : 0u) << m.subject;
        if (origins == 1) {
          const Board& from = w.board == net.alpha().id ? net.alpha() : net.bravo();
          EXPECT_NE(m.text.find(" * Origin: " + from.name + " (" + from.id + ")\xE3"), std::string::npos) << m.text;
        }
      }
      for (const auto& [subject, w] : net.written()) {
        if (w.area != area) continue;
        EXPECT_EQ(seen[subject], 1) << subject;
      }
    }
  }
}

TEST(NetRoundTrip, EveryMessageReachesEveryBoardOnceAndNothingComesBack) {
  Network net;
  Board &hub = net.hub(), &alpha = net.alpha(), &bravo = net.bravo();
  using T = Network::Trouble;
  // Round 2 loses Alpha's upload on its way and Bravo's word that its upload
  // arrived (the line dropped after it); round 3 sends them again and tosses
  // Bravo's packet twice; round 4 finds nothing left to carry.
  const std::map<int, std::pair<T, T>> rounds = {{1, {T::none, T::none}},
                                                 {2, {T::uploadLost, T::confirmationLost}},
                                                 {3, {T::none, T::tossedTwice}},
                                                 {4, {T::none, T::none}}};
  for (const auto& [round, troubles] : rounds) {
    SCOPED_TRACE(round);
    Downloaders callers;
    callers.start(hub, "MAIN");
    callers.start(alpha, "TECH");
    callers.start(bravo, "CHAT");
    if (round <= 2) {
      for (Board* b : net.boards()) ASSERT_NO_FATAL_FAILURE(net.post(*b, round));
    }
    ASSERT_NO_FATAL_FAILURE(net.call(alpha, "NODE ALPHA", round, troubles.first));
    ASSERT_NO_FATAL_FAILURE(net.call(bravo, "NODE BRAVO", round, troubles.second));
    EXPECT_TRUE(callers.stop()) << "a caller's download on one of the boards went wrong";
  }

  expectEveryMessageEverywhereOnce(net);
  // Round 4 carried nothing either way.
  EXPECT_EQ(net.emptyCalls(), 2);
  // No packet for a node held a message written there.
  for (const Network::Packet& p : net.packets()) {
    SCOPED_TRACE(p.node + " round " + std::to_string(p.round));
    const auto messages = testing::readPacketMessages(replies::memberOf(p.copy, "MESSAGES.DAT"));
    EXPECT_FALSE(messages.empty());
    for (const testing::QwkMessage& m : messages) {
      auto it = net.written().find(trimRight(m.header.substr(71, 25)));
      ASSERT_NE(it, net.written().end()) << m.header;
      EXPECT_NE(it->second.board, p.node) << m.header;
    }
  }
  // The hub's log names the network accounts and what they carried.
  const std::string log = readFile(hub.path("door/VOLMAR.LOG"));
  EXPECT_NE(log.find("---Network account NODE ALPHA brought in "), std::string::npos);
  EXPECT_NE(log.find("---Network account NODE BRAVO took "), std::string::npos);
}

}  // namespace
}  // namespace volmar
