// The toss and the scan of a node. Both open the installation as the door
// does at start (volmar.ini, VOLMAR.CFG, VOLMAR.LST, no drop file) and work
// on the host's files with the door's own readers and writers.
#include "door/net/net.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/exit.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/session.h"
#include "door/core/settings.h"
#include "door/core/startup.h"
#include "door/host/headerchain.h"
#include "door/host/netmap.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/platform/dospath.h"
#include "door/platform/zipforms.h"
#include "door/reply/network.h"
#include "door/reply/placing.h"
#include "door/reply/repeats.h"
#include "door/reply/reply.h"

namespace volmar::net {

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 128;
// The most records one host message may have: its count field holds four digits.
constexpr long kMostRecords = 9999;
constexpr char kKilled = '\xE2';
constexpr char kLineEnd = '\xE3';

// Why the run stops: said on the error stream, exit status 1.
struct Stop {
  std::string why;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Stop{"cannot read " + path};
  std::ostringstream b;
  b << in.rdbuf();
  return b.str();
}

// The installation as the door starts in it, and the map file.
struct Node {
  Session s;
  std::string folder;  // the door folder, host path
  NetMap map;

  std::string file(const std::string& name) const { return folder + "/" + name; }
};

void openNode(Node& n, const std::string& doorFolder) {
  std::error_code ec;
  fs::path dir = fs::absolute(doorFolder.empty() ? "." : doorFolder, ec);
  if (ec || !fs::is_directory(dir)) throw Stop{"the door folder " + doorFolder + " is not a folder"};
  n.folder = dir.lexically_normal().string();
  while (n.folder.size() > 1 && n.folder.back() == '/') n.folder.pop_back();
  Session& s = n.s;
  s.console = std::make_unique<ScriptedConsole>();
  s.clock = std::make_unique<SystemClock>();
  // Host paths go through the door's own lookup, as the door's command line
  // gives them: upper-cased, found whatever their case on the disk.
  s.HOMEDIR = upperAscii(n.folder) + "\\";
  s.WORKDIR = s.HOMEDIR + "TMP\\";
  s.COMPORT = "0";
  try {
    s.settings = readSettings(hostPath(s, s.HOMEDIR + "volmar.ini"));
  } catch (const SettingsError& e) {
    throw Stop{e.what()};
  }
  s.BBSNAME = s.settings.BBSNAME;
  s.BBSID = s.settings.BBSID;
  readConfigItems(s);
  applyConfigRules(s);
  VOLMARLST(s);
  std::string mapPath;
  try {
    mapPath = hostPath(s, s.HOMEDIR + kNetMapFileName);
  } catch (const DoorError&) {
    mapPath = n.file(kNetMapFileName);
  }
  if (!fs::exists(mapPath)) throw Stop{"there is no map file " + n.file(kNetMapFileName)};
  n.map = parseNetMap(readWhole(mapPath));
  std::vector<std::string> listed;
  // The conferences the door offers: 1 to the list's last number.
  for (int c = 1; c <= s.CONFNUM && c <= CONFMAX; ++c)
    if (!s.CONFNAMES[static_cast<size_t>(c)].empty()) listed.push_back(s.CONFNAMES[static_cast<size_t>(c)]);
  std::vector<std::string> problems = n.map.problems;
  for (const std::string& p : unlistedConferences(n.map, listed)) problems.push_back(p);
  if (!problems.empty()) {
    std::string why = mapPath + ":";
    for (const std::string& p : problems) why += "\n  " + p;
    throw Stop{why};
  }
}

// The node's own files change under this lock, one run at a time.
class NodeLock {
 public:
  explicit NodeLock(const Node& n) {
    fd_ = ::open(n.file("VOLMARNET.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd_ < 0) throw Stop{"cannot open " + n.file("VOLMARNET.LCK")};
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~NodeLock() { ::close(fd_); }
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

 private:
  int fd_ = -1;
};

// A whole file written under a new name and renamed into place.
void replaceFile(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.flush();
    if (!out) throw Stop{"cannot write " + tmp};
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Stop{"cannot rename " + tmp + " to " + path};
}

using Tossed = std::set<std::pair<std::string, int>>;

// VOLMARNET.TOS is changed in place under a lock of its own (never renamed),
// so a toss that appends and a scan that reads or trims take turns on it.
class TossedFile {
 public:
  TossedFile(const Node& n, int lockType) : path_(n.file("VOLMARNET.TOS")) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
    if (fd_ < 0) throw Stop{"cannot open " + path_};
    while (::flock(fd_, lockType) != 0 && errno == EINTR) {
    }
  }
  ~TossedFile() { ::close(fd_); }
  TossedFile(const TossedFile&) = delete;
  TossedFile& operator=(const TossedFile&) = delete;

  Tossed read() const {
    std::string bytes;
    char buf[65536];
    ssize_t got;
    off_t at = 0;
    while ((got = ::pread(fd_, buf, sizeof buf, at)) > 0) {
      bytes.append(buf, static_cast<size_t>(got));
      at += got;
    }
    Tossed t;
    std::istringstream in(bytes);
    std::string name;
    int number = 0;
    while (in >> name >> number) t.insert({name, number});
    return t;
  }
  void append(const std::string& line) {
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw Stop{"cannot write " + path_};
  }
  void replace(const Tossed& t) {
    std::string bytes;
    for (const auto& [name, number] : t) bytes += name + " " + std::to_string(number) + "\n";
    if (::ftruncate(fd_, 0) != 0) throw Stop{"cannot write " + path_};
    append(bytes);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

Tossed readTossed(const Node& n) { return TossedFile(n, LOCK_SH).read(); }

void noteTossed(const Node& n, const std::string& conference, int number) {
  TossedFile(n, LOCK_EX).append(conference + " " + std::to_string(number) + "\n");
}

// Messages up to a conference's sent pointer are never scanned again: their
// lines go.
void forgetSent(const Node& n, const std::map<std::string, int>& sent) {
  TossedFile f(n, LOCK_EX);
  Tossed kept;
  for (const auto& entry : f.read()) {
    auto it = sent.find(entry.first);
    if (it == sent.end() || entry.second > it->second) kept.insert(entry);
  }
  f.replace(kept);
}

// --- toss ---

struct TossCount {
  int entered = 0, repeats = 0, killed = 0, tooLong = 0;
};

// The packet unpacked into a folder of its own, with the limits and the
// refusals of a caller's reply packet; the folder goes with the object.
class Unpacked {
 public:
  Unpacked(const Node& n, const std::string& packet) {
    if (!fs::is_regular_file(packet)) throw Stop{"the packet " + packet + " is not a file"};
    std::string tmpl = n.file("NETTOSS.XXXXXX");
    if (!::mkdtemp(tmpl.data())) throw Stop{"cannot make a folder in " + n.folder};
    folder_ = tmpl;
    DeflatedFiles none;
    BackgroundDeflate unused;
    ArchiveContext ctx{n.s.settings.drives, none, unused, n.s.settings.unzipMaxMembers, n.s.settings.unzipMaxBytes,
                       files_};
    if (runPkunzip(ctx, {fs::absolute(packet).string(), folder_}) != 0) {
      removeFolder();
      const UnzipRefusal& r = lastUnzipRefusal();
      throw Stop{"the packet " + packet + " was refused: " + (r.why.empty() ? "it does not unpack" : r.why)};
    }
  }
  ~Unpacked() { removeFolder(); }
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  void removeFolder() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string folder_;
  std::vector<std::string> files_;
};

// The conference being written: its checkpoint locked and read, its
// message file open, until another conference's message comes or the toss
// ends (one lock at a time, so a toss and a caller cannot wait on each other).
class HeldConference {
 public:
  // `writing`: messages are entered while the lock holds.
  HeldConference(Session& s, bool writing) : s_(s), writing_(writing) {}
  ~HeldConference() {
    try {
      release();
    } catch (const DoorError&) {
      // The failure that ended the toss is the one reported.
    }
  }
  HeldConference(const HeldConference&) = delete;
  HeldConference& operator=(const HeldConference&) = delete;

  void take(const std::string& conference) {
    if (conference == held_ && s_.msgFile.isOpen()) {
      // Only this toss has written the file since.
      s_.RECCOUNT = std::max(s_.RECCOUNT, s_.NEXTREC - 1);
      return;
    }
    release();
    s_.CONFNAME = conference;
    CONVERTMAIN(s_);
    // The same lock as a caller's reply import takes: the checkpoint's
    // record, on a handle of its own.
    lock_.open(hostPath(s_, s_.MSGFILE), 128, /*create=*/false);
    lock_.lockRecords(1, 1);
    OPENMSGFILE(s_);
    if (writing_) {
      // As for a caller's replies: a message's records go out in one write,
      // the checkpoint, locked, is read once and then comes from memory, and
      // the recent messages the repeat check reads on come in large reads.
      s_.msgFile.bufferWrites();
      s_.msgFile.readThroughWindow();
      s_.msgFile.keepRecord(1);
    }
    CHECKPOINT(s_);
    s_.RECCOUNT = s_.msgFile.recordCount();
    held_ = conference;
  }
  void release() {
    s_.msgFile.close();
    letLockGo();
  }
  // The checkpoint as read stays true for what lies before it: a reader
  // goes on with the file open and lets writers in.
  void letLockGo() {
    lock_.close();
    held_.clear();
  }

 private:
  Session& s_;
  const bool writing_;
  RecordFile lock_;
  std::string held_;
};

std::string hubLabel(const NetMap::Entry& e) {
  return e.conference + " (hub conference " + std::to_string(e.hubConference) + ")";
}

// The BBS ID of the board that made a mail packet: CONTROL.DAT's fifth
// line is "serial,BBSID". "" when the file or the line is missing.
std::string packetMaker(const std::string& controlFile) {
  if (!fs::is_regular_file(controlFile)) return "";
  std::istringstream in(readWhole(controlFile));
  std::string line;
  for (int i = 0; i < 5; ++i)
    if (!std::getline(in, line)) return "";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return "";
  std::string id = trimRight(line.substr(comma + 1));
  id.erase(0, id.find_first_not_of(' '));
  return id;
}

int toss(Node& n, const std::string& packet, std::ostream& out) {
  Session& s = n.s;
  if (n.map.hubId.empty()) throw Stop{n.file(kNetMapFileName) + " names no hub (HUB = its BBS ID)"};
  Unpacked unpacked(n, packet);
  std::string dat;
  if (!fs::exists(unpacked.path("MESSAGES.DAT"))) throw Stop{"the packet " + packet + " holds no MESSAGES.DAT"};
  // Conference numbers mean the hub's conferences only in the hub's own
  // packet: one another board made would go into the wrong conferences.
  const std::string maker = packetMaker(unpacked.path("CONTROL.DAT"));
  if (maker.empty())
    throw Stop{"the packet " + packet + " holds no CONTROL.DAT naming the board that made it (the hub is " +
               n.map.hubId + ")"};
  if (upperAscii(maker) != upperAscii(n.map.hubId))
    throw Stop{"the packet " + packet + " was made by " + caretForm(maker) + ", not by the hub " + n.map.hubId +
               " that " + std::string(kNetMapFileName) + " names"};
  dat = readWhole(unpacked.path("MESSAGES.DAT"));
  const long blocks = static_cast<long>(dat.size() / kBlock);

  std::map<int, TossCount> counts;  // by hub conference
  std::map<int, int> unmapped;      // by hub conference
  std::string damaged;
  RepeatCheck check;
  // The packet's messages stand under their authors: the repeat check keeps
  // one view of each conference's recent messages for all of them, read on
  // as messages are entered.
  check.anySender = true;
  // Messages to the conferences by turns resolve the same few files at every
  // change: kept for the toss.
  KeptResolutions keepPaths;
  HeldConference held(s, /*writing=*/true);

  long b = 2;  // block 1 is the packet's title
  while (b <= blocks) {
    const std::string h = dat.substr(static_cast<size_t>(b - 1) * kBlock, kBlock);
    reply::Reply r = reply::fromHeader(b, h);
    const double count = textValue(r.blocks);
    if (count < 1 || b + count - 1 > blocks) {
      damaged = "the message at block " + std::to_string(b) + " has a block count that leaves MESSAGES.DAT";
      break;
    }
    const long next = b + static_cast<long>(count);
    r.conference = static_cast<unsigned char>(h[123]) | static_cast<unsigned char>(h[124]) << 8;
    const NetMap::Entry* e = n.map.ofHub(r.conference);
    if (!e) {
      ++unmapped[r.conference];
      b = next;
      continue;
    }
    TossCount& c = counts[r.conference];
    if (h[122] == kKilled) {
      ++c.killed;
      b = next;
      continue;
    }
    if (count > kMostRecords) {
      ++c.tooLong;
      b = next;
      continue;
    }
    r.text = dat.substr(static_cast<size_t>(b) * kBlock, static_cast<size_t>(count - 1) * kBlock);
    // The host keeps private or public; read or not is each reader's own.
    r.status = (r.status == "*" || r.status == "+") ? "*" : " ";
    // The author on the other board is the sender, under the rule of a
    // network account's replies: no control byte reaches the host's file,
    // and a message without one stands under the hub that sent it.
    s.USERNAME = n.map.hubId;
    s.USERNAME = networkSender(s, r);
    held.take(e->conference);
    const std::string header = hostHeader(s, r);
    if (replyIsRepeat(s, check, r, header)) {
      ++c.repeats;
      b = next;
      continue;
    }
    s.msgFile.write(s.NEXTREC, header);
    for (size_t at = 0; at < r.text.size(); at += kBlock) {
      s.NEXTREC += 1;
      s.msgFile.write(s.NEXTREC, r.text.substr(at, kBlock));
    }
    s.msgFile.flush();
    // As for a caller's reply: the fingerprint before the checkpoint that
    // makes the message visible, while the lock holds.
    rememberEnteredReply(s, check);
    UPDATETHECHECKPOINT(s);
    s.msgFile.flush();
    noteTossed(n, e->conference, s.HIGHMSG);
    ++c.entered;
    b = next;
  }
  held.release();

  for (const NetMap::Entry& e : n.map.entries) {
    auto it = counts.find(e.hubConference);
    if (it == counts.end()) continue;
    const TossCount& c = it->second;
    out << hubLabel(e) << ": " << c.entered << " entered, " << c.repeats << " already there";
    if (c.killed) out << ", " << c.killed << " deleted on the hub";
    if (c.tooLong) out << ", " << c.tooLong << " too long for the message base";
    out << "\n";
  }
  for (const auto& [hub, number] : unmapped)
    out << "hub conference " << hub << ": " << number << " message" << (number == 1 ? "" : "s")
        << " not mapped, left\n";
  if (counts.empty() && unmapped.empty() && damaged.empty()) out << "the packet holds no messages\n";
  if (!check.unchecked.empty()) out << "repeats could not be checked: " << check.unchecked << "\n";
  if (!damaged.empty()) throw Stop{"the packet " + packet + " is damaged: " + damaged + "; the rest was not entered"};
  return 0;
}

// --- scan ---

struct ScanState {
  std::map<std::string, int> sent, waiting;
  std::string packet;  // "" when no packet waits
};

ScanState readState(const Node& n) {
  ScanState st;
  std::ifstream in(n.file("VOLMARNET.PTR"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind, name;
    int number = 0;
    l >> kind;
    if (kind == "PACKET") {
      std::getline(l >> std::ws, st.packet);
    } else if (l >> name >> number) {
      if (kind == "SENT") st.sent[name] = number;
      else if (kind == "WAITING") st.waiting[name] = number;
    }
  }
  return st;
}

void writeState(const Node& n, const ScanState& st) {
  std::string text;
  for (const auto& [name, number] : st.sent) text += "SENT " + name + " " + std::to_string(number) + "\n";
  for (const auto& [name, number] : st.waiting) text += "WAITING " + name + " " + std::to_string(number) + "\n";
  if (!st.packet.empty()) text += "PACKET " + st.packet + "\n";
  replaceFile(n.file("VOLMARNET.PTR"), text);
}

// The waiting packet arrived: its pointers become the sent ones.
void arrived(ScanState& st, std::ostream& out) {
  for (const auto& [name, number] : st.waiting) {
    st.sent[name] = std::max(st.sent[name], number);
    out << name << ": the hub has the messages up to " << number << "\n";
  }
  st.waiting.clear();
  st.packet.clear();
}

std::string absolutePath(const std::string& p) { return fs::absolute(p).lexically_normal().string(); }

std::string field(const std::string& h, size_t position, size_t width) { return h.substr(position - 1, width); }

// One host message as a reply to the hub's conference `hub`: the author as
// the sender, the text with this board's origin line at its end.
std::string asReply(const Session& s, const std::string& h, std::string text, int hub) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  if (!text.empty() && text.back() != kLineEnd) text += kLineEnd;
  text += " * Origin: " + s.BBSNAME + " (" + s.BBSID + ")" + kLineEnd;
  text.resize((text.size() + kBlock - 1) / kBlock * kBlock, ' ');
  std::string q;
  q.reserve(kBlock);
  q += h[0] == '*' ? '*' : ' ';
  q += padRight(std::to_string(hub), 7);
  q += field(h, 68, 8);
  q += field(h, 59, 5);
  q += padRight(field(h, 37, 22), 25);
  q += field(h, 6, 25);
  q += field(h, 76, 25);
  q += std::string(12, ' ');
  q += std::string(8, ' ');
  q += padRight(std::to_string(1 + text.size() / kBlock), 6);
  q += '\xE1';
  q += static_cast<char>(hub & 0xFF);
  q += static_cast<char>((hub >> 8) & 0xFF);
  q += "   ";
  return q + text;
}

void writeReplyPacket(const std::string& path, const std::string& memberName, const std::string& bytes) {
  const std::string tmp = path + ".new";
  std::remove(tmp.c_str());
  int err = 0;
  zip_t* za = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw Stop{"cannot write " + tmp};
  zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  if (!src || zip_file_add(za, memberName.c_str(), src, ZIP_FL_ENC_CP437) < 0) {
    if (src) zip_source_free(src);
    zip_discard(za);
    throw Stop{"cannot write " + tmp};
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw Stop{"cannot write " + tmp};
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Stop{"cannot rename " + tmp + " to " + path};
}

int scan(Node& n, const std::string& packetName, std::ostream& out) {
  Session& s = n.s;
  if (n.map.hubId.empty()) throw Stop{n.file(kNetMapFileName) + " names no hub (HUB = its BBS ID)"};
  NodeLock lock(n);
  ScanState st = readState(n);
  const std::string packet = absolutePath(packetName);
  if (!st.packet.empty()) {
    if (!fs::exists(st.packet)) {
      out << "the packet " << st.packet << " is gone: taken as arrived\n";
      arrived(st, out);
    } else {
      out << "the packet " << st.packet << " still waits: its messages go again\n";
      st.waiting.clear();
      st.packet.clear();
    }
  }
  // Each checkpoint is read under the toss's lock, and the toss notes what
  // it entered before it lets go: read after the checkpoints, the list names
  // every tossed message they show.
  std::vector<HeaderChain> chains;
  {
    HeldConference held(s, /*writing=*/false);
    for (const NetMap::Entry& e : n.map.entries) {
      held.take(e.conference);
      held.letLockGo();
      chains.push_back(messageChain(s));
      held.release();
    }
  }
  const Tossed tossed = readTossed(n);
  std::string messages = padRight(n.map.hubId, kBlock);
  int total = 0;
  for (size_t i = 0; i < n.map.entries.size(); ++i) {
    const NetMap::Entry& e = n.map.entries[i];
    const HeaderChain& chain = chains[i];
    s.CONFNAME = e.conference;
    OPENMSGFILE(s);
    const int from = st.sent.count(e.conference) ? st.sent[e.conference] : 0;
    int last = from, sent = 0, guarded = 0;
    for (const MessageAt& m : chain.messages) {
      if (m.number <= from) continue;
      last = std::max(last, static_cast<int>(m.number));
      if (tossed.count({e.conference, m.number})) continue;
      const std::string h = s.msgFile.read(m.record);
      if (h[115] == kKilled) continue;
      // Behind a password here, the message would be anyone's on the other
      // boards: it stays on this board.
      if (holdsPassword(field(h, 101, 15))) {
        ++guarded;
        continue;
      }
      const long records = static_cast<long>(textInt(field(h, 117, 4)));
      std::string text;
      for (long r = 1; r < records; ++r) text += s.msgFile.read(m.record + r);
      messages += asReply(s, h, text, e.hubConference);
      ++sent;
    }
    s.msgFile.close();
    if (last > from) st.waiting[e.conference] = last;
    out << hubLabel(e) << ": " << sent << " message" << (sent == 1 ? "" : "s") << " to send";
    if (guarded) out << ", " << guarded << " behind a password kept here";
    out << "\n";
    total += sent;
  }
  if (total == 0) {
    // Nothing to send: what was only passed over needs no packet to arrive.
    for (const auto& [name, number] : st.waiting) st.sent[name] = number;
    st.waiting.clear();
    writeState(n, st);
    forgetSent(n, st.sent);
    out << "nothing new to send; no packet written\n";
    return 0;
  }
  writeReplyPacket(packet, n.map.hubId + ".MSG", messages);
  st.packet = packet;
  writeState(n, st);
  out << packetName << ": " << total << " message" << (total == 1 ? "" : "s") << " for " << n.map.hubId
      << "; after the upload: volmar-net scan --done " << packetName << "\n";
  return 0;
}

int done(Node& n, const std::string& packetName, std::ostream& out) {
  NodeLock lock(n);
  ScanState st = readState(n);
  if (st.packet.empty() || st.packet != absolutePath(packetName))
    throw Stop{"no packet " + packetName + " waits" + (st.packet.empty() ? "" : " (the one waiting is " + st.packet + ")")};
  arrived(st, out);
  writeState(n, st);
  forgetSent(n, st.sent);
  return 0;
}

}  // namespace

std::string netUsage() {
  return "usage: volmar-net [--door DOORDIR] toss PACKET.QWK\n"
         "       volmar-net [--door DOORDIR] scan OUT.REP\n"
         "       volmar-net [--door DOORDIR] scan --done OUT.REP\n"
         "  toss       enter the hub's packet into the mapped conferences\n"
         "  scan       write this board's new messages into a reply packet for the hub\n"
         "  --done     the packet reached the hub: the next scan starts after it\n"
         "  --door     the door folder (the current folder when not given)\n"
         "The map file VOLMARNET.CFG in the door folder names the hub and its conferences.\n";
}

int runNet(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string door = ".";
  std::vector<std::string> words;
  bool doneFlag = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << netUsage();
      return 0;
    }
    if (a == "--door" || a == "-d") {
      if (i + 1 == args.size()) {
        err << "volmar-net: " << a << " needs the door folder\n" << netUsage();
        return 2;
      }
      door = args[++i];
    } else if (a == "--done") {
      doneFlag = true;
    } else if (a.size() > 1 && a[0] == '-') {
      err << "volmar-net: unknown option " << a << "\n" << netUsage();
      return 2;
    } else {
      words.push_back(a);
    }
  }
  const bool isToss = words.size() == 2 && words[0] == "toss" && !doneFlag;
  const bool isScan = words.size() == 2 && words[0] == "scan";
  if (!isToss && !isScan) {
    err << "volmar-net: give toss PACKET or scan [--done] OUT.REP\n" << netUsage();
    return 2;
  }
  try {
    Node n;
    openNode(n, door);
    if (isToss) return toss(n, words[1], out);
    if (doneFlag) return done(n, words[1], out);
    return scan(n, words[1], out);
  } catch (const Stop& e) {
    err << "volmar-net: " << e.why << "\n";
  } catch (const DoorError& e) {
    err << "volmar-net: " << e.what() << " (error " << e.number << ")\n";
  } catch (const DoorExit&) {
    err << "volmar-net: the door's files stopped the run (see the door log)\n";
  }
  return 1;
}

}  // namespace volmar::net
