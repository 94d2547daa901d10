// The fingerprint file's capacity and how its keys spread over the buckets.
#include "door/reply/fingerprints.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/fixture.h"

namespace volmar {
namespace {

uint64_t fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// A packet of 5,000 replies is still held whole after 20,000 more from
// other callers; keys made from texts that differ in a few bytes (FNV-1a,
// whose low bits follow the input's parity) use nearly every bucket.
TEST(Fingerprints, FiveThousandKeptThroughTwentyThousandMore) {
  Fixture f;
  FingerprintStore store;
  store.open(f.path("door/VOLMARFP.DAT"));
  std::set<int> buckets;
  auto key = [](int i) { return fnv1a("PCTECH JOHN SMITH Reply " + std::to_string(i)); };
  for (int i = 0; i < 25000; ++i) {
    store.keep(Fingerprint{key(i), 100 + i, i + 1});
    buckets.insert(fingerprintBucket(key(i)));
  }
  int found = 0;
  for (int i = 0; i < 5000; ++i) {
    for (const Fingerprint& fp : store.lookup(key(i)))
      if (fp.headerRecord == 100 + i && fp.number == i + 1) ++found;
  }
  EXPECT_EQ(found, 5000);
  // 25,000 keys in 8,192 buckets leave about 5 % of them empty.
  EXPECT_GT(buckets.size(), static_cast<size_t>(kFingerprintBuckets) * 9 / 10);
  EXPECT_EQ(fingerprintFileProblem(readFile(f.path("door/VOLMARFP.DAT"))), "");
}

}  // namespace
}  // namespace volmar
