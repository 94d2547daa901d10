/*
 * Checks walkDeflate against a reference walk of the same bytes. One helper makes input of a
 * chosen kind and size, a second compresses it with zlib and libdeflate in several ways, and the
 * tests run the walker over each resulting stream. Good streams must give the reference's bit
 * offsets and the input's size; shortened, lengthened or malformed ones must be refused.
 */
#include "door/platform/deflatewalk.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "testing/zlibwalk.h"

namespace volmar {
namespace {

// Text of few words, bytes of no pattern, one byte over and over: matches
// near and far, literals only, the longest matches.
std::string content(const std::string& kind, size_t size, unsigned seed) {
  // The fixed seed gives the same bytes on every run, so a failing case can be repeated.
  std::mt19937 rng(seed);
  std::string s;
  if (kind == "text") {
    const char* words[] = {"the ", "modem ", "sysop ", "reply ", "packet ", "node ", "\r\n", "conference ", "mail "};
    while (s.size() < size) s += words[rng() % 9];
  } else if (kind == "noise") {
    while (s.size() < size) s += static_cast<char>(rng());
  } else {
    s.assign(size, 'x');
  }
  // Whole words can overshoot the size asked for; the excess is cut here.
  s.resize(size);
  return s;
}

struct Made {
  std::string stream;
  std::string what;
};

// Raw streams of every kind of block: zlib at several levels and
// strategies (fixed codes, codes only, stored blocks, flushes that end
// blocks mid-way) and the packet's own engine.
std::vector<Made> streams(const std::string& input) {
  std::vector<Made> out;
  struct Zlib {
    int level, strategy, flushEvery;
    const char* name;
  };
  const Zlib kinds[] = {{0, Z_DEFAULT_STRATEGY, 0, "zlib 0 (stored)"},     {1, Z_DEFAULT_STRATEGY, 0, "zlib 1"},
                        {6, Z_FIXED, 0, "zlib 6 fixed codes"},             {6, Z_HUFFMAN_ONLY, 0, "zlib codes only"},
                        {9, Z_DEFAULT_STRATEGY, 0, "zlib 9"},              {6, Z_DEFAULT_STRATEGY, 777, "zlib 6 sync flushes"},
                        {6, Z_RLE, 5000, "zlib run lengths, full flushes"}};
  for (const Zlib& k : kinds) {
    z_stream zs{};
    // Negative window bits make zlib write raw deflate without header or checksum, as walkDeflate
    // takes the very first bit for a block header.
    if (deflateInit2(&zs, k.level, Z_DEFLATED, -MAX_WBITS, 8, k.strategy) != Z_OK) continue;
    // The loop below moves on through the input without looking at what deflate left unread, so
    // the output must fit in one go. The extra room is for the flushes, which add bytes of their
    // own.
    std::string stream(deflateBound(&zs, input.size()) + input.size() / 64 + 1024, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(stream.data());
    zs.avail_out = static_cast<uInt>(stream.size());
    size_t at = 0;
    int r = Z_OK;
    // The body runs once even for empty input, which still needs a Z_FINISH call to get its last
    // block.
    do {
      // With flushEvery 0 the whole input goes in one call. With 777, an input of 70000 bytes goes
      // in 90 full pieces and a last one of 70.
      size_t take = k.flushEvery ? std::min<size_t>(k.flushEvery, input.size() - at) : input.size() - at;
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + at));
      zs.avail_in = static_cast<uInt>(take);
      at += take;
      r = deflate(&zs, at == input.size() ? Z_FINISH : (k.strategy == Z_RLE ? Z_FULL_FLUSH : Z_SYNC_FLUSH));
    } while (at < input.size() && r == Z_OK);
    // The unused tail must go, or the walker would count it as bytes after the last block.
    stream.resize(stream.size() - zs.avail_out);
    deflateEnd(&zs);
    out.push_back({stream, k.name});
  }
  for (int level : {1, 7, 12}) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string stream(libdeflate_deflate_compress_bound(c, input.size()), '\0');
    stream.resize(libdeflate_deflate_compress(c, input.data(), input.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(c);
    out.push_back({stream, "engine level " + std::to_string(level)});
  }
  return out;
}

TEST(DeflateWalk, FindsTheLastBlockAndTheEndAsInflatingDoes) {
  for (const char* kind : {"text", "noise", "run"}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{70000}, size_t{400000}}) {
      const std::string input = content(kind, size, static_cast<unsigned>(size));
      for (const Made& m : streams(input)) {
        SCOPED_TRACE(std::string(kind) + " of " + std::to_string(size) + " bytes, " + m.what);
        const auto* bytes = reinterpret_cast<const unsigned char*>(m.stream.data());
        DeflateWalk want, got;
        ASSERT_TRUE(zlibWalk(bytes, m.stream.size(), want));
        // Shows that the reference itself got through the whole input before its offsets are
        // relied on.
        ASSERT_EQ(want.produced, input.size());
        ASSERT_TRUE(walkDeflate(bytes, m.stream.size(), got));
        EXPECT_EQ(got.lastHeaderBit, want.lastHeaderBit);
        EXPECT_EQ(got.endBit, want.endBit);
        EXPECT_EQ(got.produced, input.size());
      }
    }
  }
}

TEST(DeflateWalk, RefusesStreamsCutShortOrWithBytesAfterTheEnd) {
  const std::string input = content("text", 20000, 7) + content("noise", 3000, 8);
  for (const Made& m : streams(input)) {
    SCOPED_TRACE(m.what);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m.stream.data());
    DeflateWalk w;
    // The step grows with the offset: every cut up to 64 is tried, then at 640 the step is 11,
    // which keeps long streams quick.
    for (size_t cut = 0; cut < m.stream.size(); cut += 1 + cut / 64)
      ASSERT_FALSE(walkDeflate(bytes, cut, w)) << "cut at " << cut << " of " << m.stream.size();
    // The last block now ends one byte before the size given, so the final size comparison fails.
    std::string longer = m.stream + '\0';
    EXPECT_FALSE(walkDeflate(reinterpret_cast<const unsigned char*>(longer.data()), longer.size(), w));
  }
  // Headers no stream may have: block type 3, a stored block whose
  // lengths disagree, a match reaching before the first byte (fixed codes:
  // length 3, distance 1 as the first code).
  const std::vector<std::string> bad = {std::string("\x07", 1), std::string("\x01\x05\x00\xfb\xfe" "abcde", 10),
                                        std::string("\x03\x02\x00", 3)};
  // In order: 0x07 sets the last-block bit and type 3; length 5 needs the complement 0xfffa but
  // finds 0xfefb; and a distance of 1 is refused with 0 bytes produced.
  for (const std::string& b : bad) {
    DeflateWalk w;
    EXPECT_FALSE(walkDeflate(reinterpret_cast<const unsigned char*>(b.data()), b.size(), w));
  }
}

}  // namespace
}  // namespace volmar
