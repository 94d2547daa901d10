#pragma once
// The door's file of reply fingerprints, VOLMARFP.DAT beside the profile
// file and shared by every node: for each reply the door entered (and each
// offline command it carried out), a 64-bit key and where the message went.
//
// Records of 512 bytes. Record 1 names the file and its shape; records 2 to
// kFingerprintBuckets + 1 are buckets of kFingerprintSlots slots, a key going
// to the bucket that its well-mixed top bits select. A bucket past the end of
// the file reads as NUL bytes, an empty bucket, so a new file is its first
// record alone. When a bucket is full its oldest slot gives way: with 131,072
// slots the file keeps every reply of the last tens of thousands.
//
// A slot: key (8 bytes), header record (4), message number (4), age in its
// bucket (4, larger is newer), a check of the 20 bytes before it (4), then
// eight NULs. All little-endian. A slot whose check fails is empty.
#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/recordfile.h"

namespace volmar {

inline constexpr const char* kFingerprintFileName = "VOLMARFP.DAT";
constexpr int kFingerprintRecord = 512;
constexpr int kFingerprintBuckets = 8192;
constexpr int kFingerprintSlots = 16;

struct Fingerprint {
  uint64_t key = 0;
  int32_t headerRecord = 0;  // the header's record in the message file; 0 for a command
  int32_t number = 0;        // the message number it was entered under
};

// What is wrong with the bytes of a fingerprint file ("" when nothing is):
// another layout, a damaged first record, a length of no whole records or
// past the last bucket. An empty file is a new one. `damagedSlots`, when
// given, gets the number of used-looking slots whose check fails.
std::string fingerprintFileProblem(const std::string& bytes, long* damagedSlots = nullptr);

class FingerprintStore {
 public:
  // Opens the file at a host path, creating it when missing; a DoorError
  // when it can be neither.
  void open(const std::string& hostPath);
  void close() { file_.close(); }
  bool isOpen() const { return file_.isOpen(); }

  // Each runs under a lock on the whole file, so nodes take turns. A file
  // of any other shape is first started again empty (`renewed` then says
  // why, once per opening). File failures are DoorErrors.
  std::vector<Fingerprint> lookup(uint64_t key);
  void keep(const Fingerprint& fp);

  const std::string& renewed() const { return renewed_; }
  long recordsRead() const { return recordsRead_; }

 private:
  class Lock;
  std::string readBucket(int bucket);
  RecordFile file_;
  std::string renewed_;
  long recordsRead_ = 0;
};

// The bucket (1-based record number) a key goes to.
int fingerprintBucket(uint64_t key);

}  // namespace volmar
