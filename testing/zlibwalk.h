#pragma once
// The yardstick of the walk that joins the packet's deflated pieces: what
// zlib's own inflate says of the same raw stream, stopped at every block
// end, so the last block's header and the stream's end can be read off.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "door/platform/deflatewalk.h"

namespace volmar {

// True when zlib inflates `data` as a raw stream to the end of its last
// block; `out` then holds that block's first header bit, the bit after its
// end code and the bytes made.
inline bool zlibWalk(const unsigned char* data, size_t size, DeflateWalk& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::string room(64 * 1024, '\0');
  uint64_t header = 0;
  bool ended = false;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(room.data());
    zs.avail_out = static_cast<uInt>(room.size());
    const int r = inflate(&zs, Z_BLOCK);
    if (r != Z_OK && r != Z_STREAM_END) break;
    if (!(zs.data_type & 128)) continue;  // inside a block
    const uint64_t at = static_cast<uint64_t>(zs.next_in - data) * 8 - static_cast<unsigned>(zs.data_type & 7);
    if (zs.data_type & 64) {
      out.lastHeaderBit = header;
      out.endBit = at;
      ended = true;
      break;
    }
    header = at;
  }
  out.produced = zs.total_out;
  inflateEnd(&zs);
  return ended;
}

}  // namespace volmar
