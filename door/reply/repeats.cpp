#include "door/reply/repeats.h"

#include <algorithm>
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/session.h"
#include "door/host/headerchain.h"

namespace volmar {

namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ULL, kFnvPrime = 1099511628211ULL;
constexpr char LINE_END = static_cast<char>(0xE3);

// Host header fields: 0-based offset and width.
constexpr size_t FROM_AT = 5, FROM_WIDTH = 31, TO_AT = 36, TO_WIDTH = 22, TIME_AT = 58, TIME_WIDTH = 5,
                 DATE_AT = 67, DATE_WIDTH = 8, SUBJECT_AT = 75, SUBJECT_WIDTH = 25, COUNT_AT = 116, COUNT_WIDTH = 4;

bool isPrivate(char status) { return status == '*' || status == '+'; }

// The key of a message: FNV-1a over its fields, each with its length in
// front, then over its text as it reads: blanks (and NULs) at the end of a
// line and empty lines at the end do not count, since readers pad the last
// block, and some every line, in their own way.
class KeyBuilder {
 public:
  void field(const std::string& f) {
    uint64_t n = f.size();
    mix(reinterpret_cast<const char*>(&n), sizeof n);
    mix(f.data(), f.size());
  }
  void text(const std::string& t) {
    for (char c : t) {
      if (c == LINE_END) {
        blanks_.clear();
        ++ends_;
      } else if (c == ' ' || c == '\0') {
        blanks_ += c;
      } else {
        for (; ends_ > 0; --ends_) mix(&LINE_END, 1);
        mix(blanks_.data(), blanks_.size());
        blanks_.clear();
        mix(&c, 1);
      }
    }
  }
  uint64_t key() const { return h_; }

 private:
  void mix(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ static_cast<unsigned char>(p[i])) * kFnvPrime;
  }
  uint64_t h_ = kFnvOffset;
  long ends_ = 0;       // line ends not yet counted
  std::string blanks_;  // blanks after the last character, not yet counted
};

// The header part of a message's key, from the host header it has (or, for
// a reply, would get).
KeyBuilder headerKey(const std::string& conference, const std::string& h) {
  KeyBuilder k;
  k.field(conference);
  k.field(h.substr(FROM_AT, FROM_WIDTH));
  k.field(h.substr(TO_AT, TO_WIDTH));
  k.field(h.substr(SUBJECT_AT, SUBJECT_WIDTH));
  k.field(h.substr(DATE_AT, DATE_WIDTH));
  k.field(h.substr(TIME_AT, TIME_WIDTH));
  k.field(isPrivate(h[0]) ? "private" : "public");
  return k;
}

std::string errorText(const DoorError& e) { return "error " + std::to_string(e.number); }

// The fingerprint file is not used for the rest of the upload; the recent
// messages still find repeats of replies.
void giveUpStore(Session& s, RepeatCheck& r, const std::string& why) {
  r.store.close();
  r.storeUsable = false;
  r.storeTrouble = std::string(kFingerprintFileName) + " " + why;
  appendLog(s, "---" + r.storeTrouble + ": repeats are looked for among the last " + std::to_string(kRecentMessages) +
                   " messages of each conference only");
}

// Opens the fingerprint file when the upload first needs it (creating it
// when missing) and again after it was closed.
bool storeReady(Session& s, RepeatCheck& r) {
  if (r.storeTried && (!r.storeUsable || r.store.isOpen())) return r.storeUsable;
  r.storeTried = true;
  try {
    r.store.open(fingerprintFilePath(s));
    r.storeUsable = true;
  } catch (const DoorError& e) {
    giveUpStore(s, r, "cannot be opened or created (" + errorText(e) + ")");
  }
  return r.storeUsable;
}

// Runs one use of the fingerprint file; a failure gives the file up.
template <typename Use>
void useStore(Session& s, RepeatCheck& r, const char* what, Use use) {
  if (!storeReady(s, r)) return;
  const long before = r.store.recordsRead();
  try {
    use(r.store);
  } catch (const DoorError& e) {
    giveUpStore(s, r, std::string("cannot be ") + what + " (" + errorText(e) + ")");
    return;
  }
  r.storeRecordsRead += r.store.recordsRead() - before;
  if (!r.store.renewed().empty() && !r.storeReported) {
    r.storeReported = true;
    appendLog(s, "---" + std::string(kFingerprintFileName) + " " + r.store.renewed() + ": it was started again empty");
  }
}

std::string readHost(Session& s, RepeatCheck& check, int32_t record) {
  ++check.hostRecordsRead;
  return s.msgFile.read(record);
}

// The record count of a host header; 0 when the message would not end
// within the file's used part.
long messageRecords(const Session& s, const std::string& h, int32_t record) {
  long count = textInt(h.substr(COUNT_AT, COUNT_WIDTH));
  return count >= 1 && record + count <= s.NEXTREC ? count : 0;
}

// The key of the host message whose header is at `record`, or 0 when no
// message of the file's used part starts there.
uint64_t hostKey(Session& s, RepeatCheck& check, int32_t record) {
  if (record < s.NODERECS + 2 || record >= s.NEXTREC) return 0;
  const std::string h = readHost(s, check, record);
  const long count = messageRecords(s, h, record);
  if (count == 0) return 0;
  KeyBuilder k = headerKey(s.CONFNAME, h);
  for (long t = record + 1; t < record + count; ++t) k.text(readHost(s, check, static_cast<int32_t>(t)));
  return k.key();
}

// The first header of the conference's last kRecentMessages messages, as
// the header chain has it.
int firstRecentHeader(Session& s, RepeatCheck& check) {
  if (s.HIGHMSG <= kRecentMessages) return s.NODERECS + 2;
  const long savedReads = s.msgRecordsRead;
  const HeaderChain chain = messageChain(s);
  check.hostRecordsRead += s.msgRecordsRead - savedReads;
  s.ROUTINE = "PLACETHEHEADER";
  const size_t first = chain.firstAbove(s.HIGHMSG - kRecentMessages);
  return first < chain.messages.size() ? chain.messages[first].record : s.NODERECS + 2;
}

// The caller's recent messages in CONFNAME, read on from where this upload
// last stopped: the messages other nodes and this one entered since. A
// message file that does not go on from there (the host packed it in the
// meantime) is read again from the fast search.
RecentMessages& recentMessages(Session& s, RepeatCheck& check) {
  RecentMessages& r = check.recent[s.CONFNAME];
  if (r.broken) return r;
  int rec = r.scannedTo;
  // The first header not read yet, once it has been read to see that a
  // message still starts there: it is the first one read on.
  std::string ahead;
  if (r.usable && rec < s.NEXTREC) {
    ahead = readHost(s, check, rec);
    if (messageRecords(s, ahead, rec) == 0) r.usable = false;
  }
  if (!r.usable || rec > s.NEXTREC) {
    r = RecentMessages{};
    rec = firstRecentHeader(s, check);
    ahead.clear();
  }
  const std::string sender = padRight(s.USERNAME, FROM_WIDTH);
  while (rec < s.NEXTREC) {
    std::string h;
    h.swap(ahead);
    if (h.empty()) h = readHost(s, check, rec);
    const long count = messageRecords(s, h, rec);
    if (count == 0) {
      // A chain that breaks off cannot be followed to the end; what was
      // read still serves.
      r.usable = false;
      r.broken = true;
      return r;
    }
    // Replies entered under the senders their packet gives: any sender's
    // message may be one of them.
    if (check.anySender || h.compare(FROM_AT, FROM_WIDTH, sender) == 0)
      r.byHeader.emplace(headerKey(s.CONFNAME, h).key(), rec);
    rec += static_cast<int>(count);
  }
  r.usable = true;
  r.scannedTo = rec;
  return r;
}

// The key of a control message from the caller: the reply's fields as the
// reader wrote them (the whole To field), and its text.
uint64_t commandKey(const Session& s, const reply::Reply& r) {
  KeyBuilder k;
  k.field("command");
  k.field(std::to_string(r.conference));
  k.field(padRight(s.USERNAME, FROM_WIDTH));
  k.field(r.wholeTo);
  k.field(r.subject);
  k.field(r.date);
  k.field(r.time);
  k.field(isPrivate(r.status[0]) ? "private" : "public");
  k.text(r.text);
  return k.key();
}

std::string counted(int n, const std::string& one, const std::string& many) {
  return n == 1 ? "1 " + one : std::to_string(n) + " " + many;
}

}  // namespace

std::string fingerprintFilePath(const Session& s) {
  return besideProfileFile(s, kFingerprintFileName);
}

bool replyIsRepeat(Session& s, RepeatCheck& r, const reply::Reply& reply, const std::string& header) {
  ++r.checked;
  KeyBuilder k = headerKey(s.CONFNAME, header);
  const uint64_t byHeader = k.key();
  k.text(reply.text);
  r.pending = Fingerprint{k.key(), s.NEXTREC, s.HIGHMSG + 1};

  // Where the reply may stand already; each place is read back.
  std::set<int32_t> places;
  useStore(s, r, "read", [&](FingerprintStore& store) {
    for (const Fingerprint& fp : store.lookup(r.pending.key))
      if (fp.headerRecord > 0) places.insert(fp.headerRecord);
  });
  auto [enteredFrom, enteredTo] = r.entered.equal_range(r.pending.key);
  for (auto it = enteredFrom; it != enteredTo; ++it) places.insert(it->second);
  const RecentMessages& recent = recentMessages(s, r);
  auto [from, to] = recent.byHeader.equal_range(byHeader);
  for (auto it = from; it != to; ++it) places.insert(it->second);

  for (int32_t place : places)
    if (hostKey(s, r, place) == r.pending.key) {
      ++r.skipped;
      return true;
    }
  if (!r.storeUsable && !recent.usable && r.unchecked.empty())
    r.unchecked = r.storeTrouble + ", and the messages of " + s.CONFNAME + " cannot be followed to the end";
  return false;
}

void rememberEnteredReply(Session& s, RepeatCheck& r) {
  r.entered.emplace(r.pending.key, r.pending.headerRecord);
  useStore(s, r, "written", [&](FingerprintStore& store) { store.keep(r.pending); });
}

bool commandIsRepeat(Session& s, RepeatCheck& r, const reply::Reply& command) {
  ++r.checked;
  const Fingerprint fp{commandKey(s, command), 0, 0};
  bool repeat = false;
  useStore(s, r, "read", [&](FingerprintStore& store) {
    for (const Fingerprint& kept : store.lookup(fp.key))
      if (kept.headerRecord == 0) repeat = true;
  });
  if (repeat) {
    ++r.skippedCommands;
    return true;
  }
  // An offline command leaves no message behind: only the fingerprint file
  // knows it was carried out.
  if (!r.storeUsable && r.unchecked.empty()) r.unchecked = r.storeTrouble + ", and offline commands are kept nowhere else";
  r.commands.push_back(fp);
  return false;
}

void rememberCarriedOutCommands(Session& s, RepeatCheck& r) {
  for (const Fingerprint& fp : r.commands) useStore(s, r, "written", [&](FingerprintStore& store) { store.keep(fp); });
  r.commands.clear();
  r.store.close();
}

bool packetWasUploadedBefore(const RepeatCheck& r) {
  return r.checked > 0 && r.skipped + r.skippedCommands == r.checked;
}

void tellSkippedRepeats(Session& s, const RepeatCheck& r) {
  std::vector<std::string> lines;
  if (r.skipped > 0)
    lines.push_back(counted(r.skipped, "reply was", "replies were") + " already entered and " +
                    (r.skipped == 1 ? "was" : "were") + " skipped");
  if (r.skippedCommands > 0)
    lines.push_back(counted(r.skippedCommands, "offline command was", "offline commands were") +
                    " already carried out and " + (r.skippedCommands == 1 ? "was" : "were") + " skipped");
  for (const std::string& line : lines) {
    sendLine(s, line);
    appendLog(s, "---" + line);
    s.uploadNotices = true;
  }
  if (!r.unchecked.empty()) {
    s.uploadNotices = true;
    sendLine(s, "Repeats could not be checked this time: everything in your packet was taken as new");
    appendLog(s, "---Repeats could not be checked: " + r.unchecked);
  }
}

}  // namespace volmar
