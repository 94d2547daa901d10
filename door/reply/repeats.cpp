#include "door/reply/repeats.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/errors.h"
#include "door/core/ops.h"
#include "door/platform/dospath.h"

namespace volmar {

namespace {

// The fingerprint file: records of 256 bytes. Record 1 names the file and its
// shape; records 2 to kBuckets + 1 are buckets of kSlots fingerprints, a
// fingerprint going to the bucket its key selects. A bucket past the end of
// the file reads as NUL bytes, which is an empty bucket, so a new file is its
// first record alone.
constexpr int kRecord = 256;
constexpr int kBuckets = 512;
constexpr int kSlots = 8;
constexpr size_t kSlotSize = 32;
const std::string kFileHeader = padRight("VOLMAR REPLY FINGERPRINTS 1 512 8", kRecord, '\0');

// A slot: key (8 bytes), header record (4), message number (4), age in its
// bucket (4, larger is newer), a check of the 20 bytes before it (4), then
// eight bytes of NULs. All little-endian. A slot whose check fails is empty.
struct Slot {
  ReplyFingerprint fp;
  uint32_t age = 0;
  bool used = false;
};

constexpr uint64_t kFnvOffset = 1469598103934665603ULL, kFnvPrime = 1099511628211ULL;

uint64_t fnv(uint64_t h, const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * kFnvPrime;
  return h;
}

uint32_t slotCheck(const char* p) {
  // Never 0 for a slot of NULs, so an empty slot is never taken for a used one.
  uint64_t h = fnv(kFnvOffset ^ 0x5eedULL, p, 20);
  auto c = static_cast<uint32_t>(h ^ (h >> 32));
  return c == 0 ? 1 : c;
}

void putLE(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t getLE(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + static_cast<size_t>(i)])) << (8 * i);
  return v;
}

Slot readSlot(const std::string& bucket, int k) {
  const size_t at = static_cast<size_t>(k) * kSlotSize;
  Slot s;
  if (getLE(bucket, at + 20, 4) != slotCheck(bucket.data() + at)) return s;
  s.fp.key = getLE(bucket, at, 8);
  s.fp.headerRecord = static_cast<int32_t>(getLE(bucket, at + 8, 4));
  s.fp.number = static_cast<int32_t>(getLE(bucket, at + 12, 4));
  s.age = static_cast<uint32_t>(getLE(bucket, at + 16, 4));
  s.used = true;
  return s;
}

void writeSlot(std::string& bucket, int k, const ReplyFingerprint& fp, uint32_t age) {
  const size_t at = static_cast<size_t>(k) * kSlotSize;
  std::string slot(kSlotSize, '\0');
  putLE(slot, 0, fp.key, 8);
  putLE(slot, 8, static_cast<uint32_t>(fp.headerRecord), 4);
  putLE(slot, 12, static_cast<uint32_t>(fp.number), 4);
  putLE(slot, 16, age, 4);
  putLE(slot, 20, slotCheck(slot.data()), 4);
  bucket.replace(at, kSlotSize, slot);
}

int bucketOf(uint64_t key) { return 2 + static_cast<int>(key % kBuckets); }

// The key of a message: its conference, then the three header fields as the
// host header holds them, then the text without the blanks (or NULs) that
// pad its end, so a reader that pads the last block differently still
// repeats itself.
class KeyBuilder {
 public:
  void field(const std::string& f) {
    uint64_t n = f.size();
    h_ = fnv(h_, reinterpret_cast<const char*>(&n), sizeof n);
    h_ = fnv(h_, f.data(), f.size());
  }
  void text(const std::string& block) {
    for (char c : block) {
      if (c == ' ' || c == '\0') {
        blanks_ += c;
        continue;
      }
      if (!blanks_.empty()) {
        h_ = fnv(h_, blanks_.data(), blanks_.size());
        blanks_.clear();
      }
      h_ = fnv(h_, &c, 1);
    }
  }
  uint64_t key() const { return h_; }

 private:
  uint64_t h_ = kFnvOffset;
  std::string blanks_;
};

std::string storePath(const Session& s) {
  const std::string& profile = s.PROFILEFILE;
  size_t cut = profile.find_last_of("\\/:");
  std::string folder = cut == std::string::npos ? "" : profile.substr(0, cut + 1);
  return hostPath(s, folder + kFingerprintFileName, true);
}

void giveUpStore(Session& s, const std::string& why) {
  RepeatCheck& r = s.repeats;
  r.store.close();
  r.storeUsable = false;
  appendLog(s, "---" + std::string(kFingerprintFileName) + " " + why +
                   ": repeated replies are found within this upload only");
}

// Opens the fingerprint file once per upload, creating it when missing.
bool storeReady(Session& s) {
  RepeatCheck& r = s.repeats;
  if (r.storeTried) return r.storeUsable;
  r.storeTried = true;
  try {
    r.store.open(storePath(s), kRecord);
    r.storeUsable = true;
  } catch (const DoorError&) {
    giveUpStore(s, "cannot be opened or created");
  }
  return r.storeUsable;
}

// Holds the whole fingerprint file locked while it is read or written, and
// puts a file of any other shape back to an empty one of the right shape.
class StoreLock {
 public:
  explicit StoreLock(Session& s) : s_(s) {
    RepeatCheck& r = s.repeats;
    r.store.lockRecords(1, 0);
    int64_t length = r.store.length();
    if (length == 0) {
      r.store.write(1, kFileHeader);
      return;
    }
    std::string header = length >= kRecord ? r.store.read(1) : std::string();
    r.storeBytesRead += static_cast<long>(header.size());
    if (header == kFileHeader && length % kRecord == 0 && length <= int64_t{kRecord} * (kBuckets + 1)) return;
    // Another program's file, a cut-short one or a damaged header: what it
    // held cannot be trusted, so it starts again empty.
    if (::ftruncate(r.store.fd(), 0) != 0) throw DoorError(ERR_DEVICE_IO, "cannot truncate " + r.store.path());
    r.store.write(1, kFileHeader);
    if (!r.storeRenewed) {
      r.storeRenewed = true;
      appendLog(s, "---" + std::string(kFingerprintFileName) + " was damaged and was started again empty");
    }
  }
  ~StoreLock() {
    try {
      s_.repeats.store.unlockRecords(1, 0);
    } catch (const DoorError&) {
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  Session& s_;
};

std::string readBucket(Session& s, uint64_t key) {
  std::string bucket = s.repeats.store.read(bucketOf(key));
  s.repeats.storeBytesRead += kRecord;
  return bucket;
}

// The fingerprints the file holds for a key.
std::vector<ReplyFingerprint> storedFingerprints(Session& s, uint64_t key) {
  std::vector<ReplyFingerprint> out;
  if (!storeReady(s)) return out;
  try {
    StoreLock lock(s);
    std::string bucket = readBucket(s, key);
    for (int k = 0; k < kSlots; ++k) {
      Slot slot = readSlot(bucket, k);
      if (slot.used && slot.fp.key == key) out.push_back(slot.fp);
    }
  } catch (const DoorError&) {
    giveUpStore(s, "cannot be read");
  }
  return out;
}

void storeFingerprint(Session& s, const ReplyFingerprint& fp) {
  if (!storeReady(s)) return;
  try {
    StoreLock lock(s);
    std::string bucket = readBucket(s, fp.key);
    // The same fingerprint again (left by an import that ended before its
    // checkpoint) is renewed; else a free or damaged slot is taken, else the
    // oldest one gives way.
    int take = -1, same = -1;
    uint32_t newest = 0, oldest = UINT32_MAX;
    int oldestAt = 0;
    for (int k = 0; k < kSlots; ++k) {
      Slot slot = readSlot(bucket, k);
      if (!slot.used) {
        if (take < 0) take = k;
        continue;
      }
      if (slot.fp.key == fp.key && slot.fp.headerRecord == fp.headerRecord) same = k;
      newest = std::max(newest, slot.age);
      if (slot.age < oldest) {
        oldest = slot.age;
        oldestAt = k;
      }
    }
    if (same >= 0) take = same;
    else if (take < 0) take = oldestAt;
    writeSlot(bucket, take, fp, newest + 1);
    s.repeats.store.write(bucketOf(fp.key), bucket);
  } catch (const DoorError&) {
    giveUpStore(s, "cannot be written");
  }
}

// The key of the reply in hand, from its text as it is entered.
uint64_t replyKey(Session& s) {
  KeyBuilder k;
  k.field(s.CONFNAME);
  k.field(padRight(s.USERNAME, 31));
  k.field(padRight(s.REPTO, 22));
  k.field(padRight(s.REPSUBJECT, 25));
  k.text(s.replyText);
  return k.key();
}

// The key of the host message whose header is at `record`, or 0 when no
// message of the file's used part starts there.
uint64_t hostKey(Session& s, int32_t record) {
  if (record < s.NODERECS + 2 || record >= s.NEXTREC) return 0;
  std::string h = s.msgFile.read(record);
  ++s.repeats.hostRecordsRead;
  long count = textInt(h.substr(116, 4));
  if (count < 1 || record + count > s.NEXTREC) return 0;
  KeyBuilder k;
  k.field(s.CONFNAME);
  k.field(h.substr(5, 31));
  k.field(h.substr(36, 22));
  k.field(h.substr(75, 25));
  for (long t = record + 1; t < record + count; ++t) {
    k.text(s.msgFile.read(t));
    ++s.repeats.hostRecordsRead;
  }
  return k.key();
}

}  // namespace

void startRepeatCheck(Session& s) {
  RepeatCheck& r = s.repeats;
  r.store.close();
  r.entered.clear();
  r.skipped = 0;
  r.storeBytesRead = r.hostRecordsRead = 0;
  r.storeTried = r.storeUsable = r.storeRenewed = false;
}

void noteReplyAt(Session& s, long at, long blocks) {
  s.repeats.replyAt = at;
  s.repeats.replyBlocks = blocks;
}

bool replyIsRepeat(Session& s) {
  RepeatCheck& r = s.repeats;
  r.pending = ReplyFingerprint{replyKey(s), s.NEXTREC, s.HIGHMSG + 1};
  std::vector<ReplyFingerprint> candidates = storedFingerprints(s, r.pending.key);
  for (const ReplyFingerprint& fp : r.entered)
    if (fp.key == r.pending.key) candidates.push_back(fp);
  // A fingerprint only says where to look: the message itself must still be
  // there, as the same message, for the reply to count as a repeat.
  for (const ReplyFingerprint& fp : candidates) {
    if (hostKey(s, fp.headerRecord) == r.pending.key) {
      ++r.skipped;
      return true;
    }
  }
  return false;
}

void rememberEnteredReply(Session& s) {
  RepeatCheck& r = s.repeats;
  r.entered.push_back(r.pending);
  storeFingerprint(s, r.pending);
}

void tellSkippedRepeats(Session& s) {
  RepeatCheck& r = s.repeats;
  r.store.close();
  if (r.skipped == 0) return;
  const std::string line = r.skipped == 1 ? "1 reply was already entered and was skipped"
                                          : std::to_string(r.skipped) + " replies were already entered and were skipped";
  sendLine(s, line);
  appendLog(s, "---" + line);
}

}  // namespace volmar
