// Eight door nodes at once on one installation: two import replies into the
// same conferences, two download, two reset pointers, two store profiles.
// Afterwards nothing is lost, duplicated or interleaved.
//
// Each node is a process of its own with its own work folder (a shared one
// is not safe: each node's clean-up deletes the other's packet files); the
// host files, the profile file and the door log are shared.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "testing/hostcheck.h"
#include "testing/installation.h"
#include "testing/replies.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

constexpr int kRepliesPerNode = 400;

std::string marker(int node, int reply) { return "[node " + std::to_string(node) + " reply " + std::to_string(reply) + "]"; }

// The markers of the messages in a host message file, in file order.
std::vector<std::string> markersIn(const std::string& file) {
  std::vector<std::string> out;
  check::MessageFileShape shape;
  if (!check::messageFileProblem(file, &shape).empty()) return out;
  long rec = shape.nodeRecs + 2;
  while (rec < shape.nextRec) {
    const std::string header = file.substr(static_cast<size_t>(rec - 1) * 128, 128);
    long count = check::decimalField(header.substr(116, 4));
    std::string text = file.substr(static_cast<size_t>(rec) * 128, static_cast<size_t>(count - 1) * 128);
    size_t at = text.find("[node ");
    if (at != std::string::npos) out.push_back(text.substr(at, text.find('\xE3', at) - at));
    rec += count;
  }
  return out;
}

// MESSAGES.DAT is a packet header block and whole messages, each header's
// block count leading to the next header.
std::string packetProblem(const std::string& dat) {
  if (dat.size() < 128 || dat.size() % 128) return "not whole blocks";
  size_t at = 128;
  int messages = 0;
  while (at < dat.size()) {
    long count = check::decimalField(dat.substr(at + 116, 6));
    if (count < 1) return "a header without a block count at block " + std::to_string(at / 128 + 1);
    int conference = static_cast<unsigned char>(dat[at + 123]);
    if (conference != 1 && conference != 3) return "a message of conference " + std::to_string(conference);
    at += static_cast<size_t>(count) * 128;
    ++messages;
  }
  if (at != dat.size()) return "the last message runs past the end";
  return messages > 0 ? "" : "no messages";
}

TEST(ManyNodes, EightNodesAtOnceLoseAndInterleaveNothing) {
  Fixture f(fuzz::smallInstallation());
  fuzz::onDriveC(f);
  ALLANSIOFF(f.s);
  ASSIGNTHECOLORCHOICES(f.s);
  auto before = check::snapshot(f.root);

  std::vector<std::function<void(Session&)>> nodes;
  // Nodes 1 and 2: a reply packet each, replies to the main conference and
  // a few to another.
  for (int node = 1; node <= 2; ++node)
    nodes.push_back([node](Session& s) {
      std::vector<replies::Reply> rs;
      for (int i = 1; i <= kRepliesPerNode; ++i) {
        replies::Reply r;
        r.conference = i % 5 == 0 ? 3 : 1;
        r.lines = {marker(node, i), std::string(static_cast<size_t>(40 * (i % 7)), 'x')};
        rs.push_back(r);
      }
      writeFile(hostPath(s, s.WORKDIR + "VOLTEST.REP", true),
                replies::zipArchive({{"VOLTEST.MSG", replies::replyFile(s.BBSID, rs)}}));
      UPLOAD(s);
    });
  // Nodes 3 and 4: downloads of both conferences.
  for (int node = 3; node <= 4; ++node)
    nodes.push_back([](Session& s) {
      s.CONFSEL[1] = "A";
      s.CONFSEL[3] = "A";
      s.SELCOUNT = 2;
      s.LASTCMD = "D";
      DOWNLOAD(s);
    });
  // Nodes 5 and 6: pointer resets, for the sysop and for the caller.
  for (int node = 5; node <= 6; ++node)
    nodes.push_back([node](Session& s) {
      if (node == 5) s.USERNAME = s.SYSOPNAME;
      s.LASTCMD = "A";
      ALLPOINTERSRESET(s);
    });
  // Nodes 7 and 8: two callers storing their profiles, five times each.
  for (int node = 7; node <= 8; ++node)
    nodes.push_back([node](Session& s) {
      s.USERNAME = node == 7 ? "CALLER SEVEN" : "CALLER EIGHT";
      s.CONFSEL[1] = "A";
      s.SELCOUNT = 2;
      for (int i = 1; i <= 5; ++i) {
        s.CONFSEL[3] = std::to_string(node * 10 + i);
        SAVEPROFILE(s);
      }
    });

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (size_t n = 0; n < nodes.size(); ++n) {
    const int node = static_cast<int>(n) + 1;
    makeDirs(f.path("door/TMP" + std::to_string(node)));
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(3);
      f.s.NODE = std::to_string(node);
      f.s.WORKDIR = "C:\\DOOR\\TMP" + std::to_string(node) + "\\";
      f.type(std::string(20, '\r'));
      try {
        nodes[n](f.s);
      } catch (const DoorError& e) {
        _exit(10 + (e.number % 100));
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every node starts now
  for (size_t n = 0; n < pids.size(); ++n) {
    int status = 0;
    waitpid(pids[n], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node " << n + 1 << " status " << status;
  }

  auto after = check::snapshot(f.root);
  // Every reply is in its conference exactly once, whole.
  std::multiset<std::string> found;
  for (const char* conf : {"rbbs/msgs/MESSAGES", "rbbs/msgs/PCTECHM.DEF"}) {
    ASSERT_EQ(check::messageFileProblem(after[conf]), "") << conf;
    for (const auto& m : markersIn(after[conf])) found.insert(m);
    // The messages that were there keep every byte but their read stamps.
    check::MessageFileShape old;
    check::messageFileProblem(before[conf], &old);
    for (size_t i = 128; i < static_cast<size_t>(old.nextRec - 1) * 128; ++i)
      if (i % 128 < 122 && after[conf][i] != before[conf][i]) {
        ADD_FAILURE() << conf << " byte " << i << " of an old message changed";
        break;
      }
  }
  std::multiset<std::string> expected;
  for (int node = 1; node <= 2; ++node)
    for (int i = 1; i <= kRepliesPerNode; ++i) expected.insert(marker(node, i));
  EXPECT_EQ(found, expected);

  // Each download's packet holds whole messages only.
  for (int node = 3; node <= 4; ++node) {
    std::string dat = replies::memberOf(f.path("door/TMP" + std::to_string(node) + "/VOLTEST.QWK"), "MESSAGES.DAT");
    EXPECT_EQ(packetProblem(dat), "") << "node " << node;
  }

  // User records: only pointers and last-call stamps changed.
  for (const auto& [path, bytes] : after) {
    if (!check::startsWith(path, "rbbs/users/") || path.back() == '/') continue;
    const std::string& old = before[path];
    ASSERT_EQ(bytes.size(), old.size()) << path;
    for (size_t i = 0; i < bytes.size(); ++i) {
      size_t at = i % 128;
      if (at == 50 || at == 51 || (at >= 105 && at < 119)) continue;
      if (bytes[i] != old[i]) {
        ADD_FAILURE() << path << " record " << i / 128 + 1 << " byte " << at + 1 << " changed";
        break;
      }
    }
  }

  // Two profile blocks, one per caller, each holding the caller's last store.
  const std::string profiles = after["door/VOLMAR.PRO"];
  ASSERT_EQ(profiles.size(), before["door/VOLMAR.PRO"].size() + 2u * 33 * 80);
  std::map<std::string, std::string> lastSelection;
  for (size_t b = 0; b < profiles.size(); b += 33 * 80) {
    std::string name = trimRight(profiles.substr(b, 35));
    std::string group = profiles.substr(b + 80 + 20, 10);  // conference 3: third group of record 2
    lastSelection[name] = trimRight(group.substr(7));
  }
  EXPECT_EQ(lastSelection["CALLER SEVEN"], "75");
  EXPECT_EQ(lastSelection["CALLER EIGHT"], "85");

  // The door log: whole lines only, none run into another.
  const std::string log = after["door/VOLMAR.LOG"];
  size_t start = 0;
  int lines = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "the log ends inside a line";
    std::string line = log.substr(start, end - start);
    if (!line.empty()) {
      EXPECT_EQ(line.rfind("---", 0), 0u) << line;
      EXPECT_EQ(line.find("---", 3), std::string::npos) << line;
      ++lines;
    }
    start = end + 2;
  }
  EXPECT_GE(lines, 8);
}

}  // namespace
}  // namespace volmar
