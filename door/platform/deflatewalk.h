#pragma once
// Following a raw deflate stream block by block without making its output.
//
// The packet's deflate threads each end their piece as a whole stream; to
// join the pieces into the one stream an archive member holds, the last
// block's header must be found (to clear its last-block bit) and the exact
// bit where the stream ends (to put the next block straight after it).
// Finding them means decoding every code of the piece, but not copying a
// byte: that is all this does.
#include <cstddef>
#include <cstdint>

namespace volmar {

struct DeflateWalk {
  uint64_t lastHeaderBit = 0;  // bit offset of the last block's first header bit (the last-block bit)
  uint64_t endBit = 0;         // bit offset just past the last block's end code
  uint64_t produced = 0;       // bytes the stream inflates to
};

// Walks the raw deflate stream `data[0, size)`. False when it is not a
// well-formed stream that ends with its last block in its last byte (bits
// after the end code are padding): a bad header or code, a match reaching
// back before the stream's first byte, a stored block's lengths that
// disagree, or bytes left after the last block.
bool walkDeflate(const unsigned char* data, size_t size, DeflateWalk& out);

}  // namespace volmar
