#include "door/reply/fingerprints.h"

#include <unistd.h>

#include <algorithm>

#include "common/errors.h"
#include "common/text.h"

namespace volmar {

namespace {

constexpr size_t kSlotSize = 32;
const std::string kFileHeader = padRight("VOLMAR REPLY FINGERPRINTS 2 8192 16", kFingerprintRecord, '\0');
const std::string kFamily = "VOLMAR REPLY FINGERPRINTS ";
constexpr int64_t kMostBytes = int64_t{kFingerprintRecord} * (kFingerprintBuckets + 1);

static_assert(kFingerprintSlots * kSlotSize == kFingerprintRecord, "a bucket is one record");

struct Slot {
  Fingerprint fp;
  uint32_t age = 0;
  bool used = false;
};

uint64_t fnv(uint64_t h, const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
  return h;
}

uint32_t slotCheck(const char* p) {
  // Never 0 for a slot of NULs, so an empty slot is never taken for a used one.
  uint64_t h = fnv(1469598103934665603ULL ^ 0x5eedULL, p, 20);
  auto c = static_cast<uint32_t>(h ^ (h >> 32));
  return c == 0 ? 1 : c;
}

void putLE(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t getLE(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(b[at + static_cast<size_t>(i)])) << (8 * i);
  return v;
}

bool allNul(const std::string& b, size_t at, size_t n) {
  return std::all_of(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n),
                     [](char c) { return c == '\0'; });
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

void writeSlot(std::string& bucket, int k, const Fingerprint& fp, uint32_t age) {
  const size_t at = static_cast<size_t>(k) * kSlotSize;
  std::string slot(kSlotSize, '\0');
  putLE(slot, 0, fp.key, 8);
  putLE(slot, 8, static_cast<uint32_t>(fp.headerRecord), 4);
  putLE(slot, 12, static_cast<uint32_t>(fp.number), 4);
  putLE(slot, 16, age, 4);
  putLE(slot, 20, slotCheck(slot.data()), 4);
  bucket.replace(at, kSlotSize, slot);
}

// What is wrong with a file of this first record and length ("" when
// nothing is). The first record is shorter when the file is.
std::string shapeProblem(const std::string& firstRecord, int64_t length) {
  if (length < kFingerprintRecord) return "ends inside a record";
  if (firstRecord != kFileHeader)
    return firstRecord.compare(0, kFamily.size(), kFamily) == 0 ? "is of another layout"
                                                                 : "does not begin as a fingerprint file";
  if (length % kFingerprintRecord != 0) return "ends inside a record";
  if (length > kMostBytes) return "is longer than its last bucket";
  return "";
}

}  // namespace

int fingerprintBucket(uint64_t key) {
  // The key is an FNV-1a hash, whose low bits carry little (the lowest is
  // the parity of the input bytes): it is mixed through, and the bucket
  // taken from the top bits.
  uint64_t z = key;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return 2 + static_cast<int>(z >> (64 - 13));
}
static_assert(kFingerprintBuckets == 1 << 13, "the bucket takes 13 bits");

std::string fingerprintFileProblem(const std::string& bytes, long* damagedSlots) {
  if (damagedSlots) *damagedSlots = 0;
  if (bytes.empty()) return "";
  const std::string problem =
      shapeProblem(bytes.substr(0, kFingerprintRecord), static_cast<int64_t>(bytes.size()));
  if (!problem.empty()) return problem;
  if (damagedSlots) {
    for (size_t at = kFingerprintRecord; at < bytes.size(); at += kSlotSize)
      if (!allNul(bytes, at, kSlotSize)) {
        const std::string bucket = bytes.substr(at - (at % kFingerprintRecord), kFingerprintRecord);
        if (!readSlot(bucket, static_cast<int>((at % kFingerprintRecord) / kSlotSize)).used) ++*damagedSlots;
      }
  }
  return "";
}

// Holds the whole file locked while it is read or written, and puts a file
// of any other shape back to an empty one of the right shape.
class FingerprintStore::Lock {
 public:
  explicit Lock(FingerprintStore& store) : store_(store) {
    RecordFile& f = store.file_;
    f.lockRecords(1, 0);
    try {
      const int64_t length = f.length();
      if (length == 0) {
        f.write(1, kFileHeader);
        return;
      }
      std::string header = f.read(1);
      ++store.recordsRead_;
      // A file shorter than a record reads as padded with NULs.
      if (length < kFingerprintRecord) header.resize(static_cast<size_t>(length));
      const std::string problem = shapeProblem(header, length);
      if (problem.empty()) return;
      // What it held cannot be trusted, so it starts again empty.
      if (::ftruncate(f.fd(), 0) != 0) throw DoorError(errorFromErrno(errno), "cannot empty " + f.path());
      f.write(1, kFileHeader);
      if (store.renewed_.empty()) store.renewed_ = problem;
    } catch (...) {
      unlock();
      throw;
    }
  }
  ~Lock() { unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  void unlock() {
    try {
      store_.file_.unlockRecords(1, 0);
    } catch (const DoorError&) {
    }
  }
  FingerprintStore& store_;
};

void FingerprintStore::open(const std::string& hostPath) {
  file_.close();
  renewed_.clear();
  file_.open(hostPath, kFingerprintRecord);
}

std::string FingerprintStore::readBucket(int bucket) {
  ++recordsRead_;
  return file_.read(bucket);
}

std::vector<Fingerprint> FingerprintStore::lookup(uint64_t key) {
  Lock lock(*this);
  std::vector<Fingerprint> out;
  const std::string bucket = readBucket(fingerprintBucket(key));
  for (int k = 0; k < kFingerprintSlots; ++k) {
    Slot slot = readSlot(bucket, k);
    if (slot.used && slot.fp.key == key) out.push_back(slot.fp);
  }
  return out;
}

void FingerprintStore::keep(const Fingerprint& fp) {
  Lock lock(*this);
  const int at = fingerprintBucket(fp.key);
  std::string bucket = readBucket(at);
  // The same fingerprint again (left by an import that ended before its
  // checkpoint) is renewed; else a free or damaged slot is taken, else the
  // oldest one gives way.
  int take = -1, same = -1, oldestAt = 0;
  uint32_t newest = 0, oldest = UINT32_MAX;
  for (int k = 0; k < kFingerprintSlots; ++k) {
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
  file_.write(at, bucket);
}

}  // namespace volmar
