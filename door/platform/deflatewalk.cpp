#include "door/platform/deflatewalk.h"

#include <cstring>

namespace volmar {

namespace {

// Codes of up to this many bits are decoded by one table look-up; longer
// ones (rare by their nature: a code's length grows as its symbol's share
// falls) bit by bit from the code counts.
constexpr unsigned kFastBits = 11;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths are sent in.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits taken lowest first, as deflate packs them. Past the end the reader
// gives zero bits and counts them, so a stream cut short is seen at the end
// of a block or of the walk rather than by a check on every read.
class Bits {
 public:
  Bits(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  // At least 56 bits in the buffer. False once bits past the end have
  // been taken (the buffer holds at most eight bytes, so loading a ninth
  // zero byte means one was used): a stream cut short must not be walked
  // on through endless zero bits.
  bool fill() {
    if (pos_ + 8 <= size_) {
      uint64_t word;
      std::memcpy(&word, data_ + pos_, 8);
      buf_ |= word << count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    while (count_ <= 56) {
      if (pos_ < size_) buf_ |= static_cast<uint64_t>(data_[pos_]) << count_;
      ++pos_;
      count_ += 8;
    }
    return pos_ <= size_ + 8;
  }
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buf_ & ((uint64_t{1} << n) - 1)); }
  void drop(unsigned n) {
    buf_ >>= n;
    count_ -= n;
  }
  // `n` bits (at most 32; the buffer must hold them).
  uint32_t take(unsigned n) {
    uint32_t v = peek(n);
    drop(n);
    return v;
  }
  // The offset of the next bit to be taken.
  uint64_t at() const { return static_cast<uint64_t>(pos_) * 8 - count_; }
  bool overrun() const { return at() > static_cast<uint64_t>(size_) * 8; }
  // Moves to byte `b`, the buffer emptied.
  void seek(size_t b) {
    pos_ = b;
    buf_ = 0;
    count_ = 0;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;  // next byte to load (may pass size_: zero bytes)
  uint64_t buf_ = 0;
  unsigned count_ = 0;
};

// A canonical code: a table for codes of up to kFastBits bits, the counts
// and the symbols in code order for the longer ones.
struct Code {
  uint16_t count[16] = {};
  uint16_t symbol[288] = {};
  uint16_t fast[1u << kFastBits] = {};  // (length << 9) | symbol, 0 when the code is longer

  // False when the lengths give more codes than bits allow, or leave bit
  // patterns unused: inflaters refuse such a code, except one of no
  // symbols (a pattern of it fails when met) or, but for the code-length
  // code, one of a single one-bit code.
  bool build(const uint8_t* lengths, unsigned n, bool lengthCode = false) {
    std::memset(count, 0, sizeof count);
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len < 16; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
      if (count[len]) longest = len;
    }
    if (left > 0 && longest > 0 && (lengthCode || longest != 1)) return false;
    uint16_t offset[16];
    offset[1] = 0;
    for (unsigned len = 1; len < 15; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s]) symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    std::memset(fast, 0, sizeof fast);
    // Canonical codes, first code of each length upwards; the table is
    // indexed by the next bits as they come (the code's bits reversed).
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len) {
      for (unsigned k = 0; k < count[len]; ++k, ++code, ++index) {
        unsigned reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        const uint16_t entry = static_cast<uint16_t>((len << 9) | symbol[index]);
        for (unsigned i = reversed; i < (1u << kFastBits); i += 1u << len) fast[i] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, -1 for a bit pattern the code does not use. The
  // buffer must hold 15 bits.
  inline __attribute__((always_inline)) int decode(Bits& bits) const {
    const uint16_t entry = fast[bits.peek(kFastBits)];
    if (entry) {
      bits.drop(entry >> 9);
      return entry & 511;
    }
    // Bit by bit, the code's first bit highest.
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len) {
      code |= static_cast<int>(bits.take(1));
      const int n = count[len];
      if (code - n < first) return symbol[index + (code - first)];
      index += n;
      first += n;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

struct FixedCodes {
  Code literal, distance;
  FixedCodes() {
    uint8_t lengths[288];
    for (unsigned s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    literal.build(lengths, 288);
    // All 32 five-bit codes, as inflaters build it; 30 and 31 are refused
    // when met.
    std::memset(lengths, 5, 32);
    distance.build(lengths, 32);
  }
};

// The codes of a block with its own codes (type 2).
bool readCodes(Bits& bits, Code& literal, Code& distance) {
  bits.fill();
  const unsigned literals = bits.take(5) + 257, distances = bits.take(5) + 1, lengthCodes = bits.take(4) + 4;
  if (literals > 286 || distances > 30) return false;
  uint8_t lengths[320] = {};
  for (unsigned i = 0; i < lengthCodes; ++i) {
    bits.fill();
    lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.take(3));
  }
  Code lengthCode;
  if (!lengthCode.build(lengths, 19, true)) return false;
  std::memset(lengths, 0, sizeof lengths);
  for (unsigned i = 0; i < literals + distances;) {
    bits.fill();
    const int sym = lengthCode.decode(bits);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + bits.take(2);
    } else if (sym == 17) {
      repeat = 3 + bits.take(3);
    } else {
      repeat = 11 + bits.take(7);
    }
    if (i + repeat > literals + distances) return false;
    while (repeat--) lengths[i++] = value;
  }
  if (bits.overrun() || lengths[256] == 0) return false;
  return literal.build(lengths, literals) && distance.build(lengths + literals, distances);
}

// The codes of one block, up to and with its end code.
inline __attribute__((always_inline)) bool walkCodesIn(Bits& bits, const Code& literal, const Code& distance,
                                                        uint64_t& produced) {
  for (;;) {
    if (!bits.fill()) return false;
    const int sym = literal.decode(bits);
    if (sym < 256) {
      if (sym < 0) return false;
      ++produced;
      continue;
    }
    if (sym == 256) return !bits.overrun();
    const unsigned l = static_cast<unsigned>(sym - 257);
    if (l >= 29) return false;
    const uint64_t length = kLengthBase[l] + bits.take(kLengthExtra[l]);
    bits.fill();
    const int d = distance.decode(bits);
    if (d < 0 || d >= 30) return false;
    const uint64_t reach = kDistanceBase[d] + bits.take(kDistanceExtra[d]);
    if (reach > produced) return false;
    produced += length;
    if (bits.overrun()) return false;
  }
}

bool walkCodes(Bits& outer, const Code& literal, const Code& distance, uint64_t& produced) {
  // A copy of its own, which the compiler can keep in registers through
  // the loop: the loop is one chain of shifts, each waiting on the last.
  Bits bits = outer;
  uint64_t made = produced;
  const bool ok = walkCodesIn(bits, literal, distance, made);
  outer = bits;
  produced = made;
  return ok;
}

}  // namespace

bool walkDeflate(const unsigned char* data, size_t size, DeflateWalk& out) {
  static const FixedCodes fixed;
  // Large: kept off the stack of the deflate threads.
  thread_local Code literal, distance;
  Bits bits(data, size);
  uint64_t produced = 0;
  for (;;) {
    const uint64_t header = bits.at();
    bits.fill();
    const bool last = bits.take(1);
    const unsigned type = bits.take(2);
    if (type == 0) {
      // Stored: the lengths start on the next byte boundary.
      const size_t b = static_cast<size_t>((bits.at() + 7) / 8);
      if (b + 4 > size) return false;
      const unsigned len = data[b] | (data[b + 1] << 8), nlen = data[b + 2] | (data[b + 3] << 8);
      if ((len ^ 0xffffu) != nlen || b + 4 + len > size) return false;
      produced += len;
      bits.seek(b + 4 + len);
    } else if (type == 1) {
      if (!walkCodes(bits, fixed.literal, fixed.distance, produced)) return false;
    } else if (type == 2) {
      if (!readCodes(bits, literal, distance) || !walkCodes(bits, literal, distance, produced)) return false;
    } else {
      return false;
    }
    if (last) {
      out.lastHeaderBit = header;
      out.endBit = bits.at();
      out.produced = produced;
      return (out.endBit + 7) / 8 == size;
    }
    if (bits.at() >= static_cast<uint64_t>(size) * 8) return false;
  }
}

}  // namespace volmar
