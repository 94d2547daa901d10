// Fuzz target: the walk that joins the packet's deflated pieces, on any
// bytes. Whatever it is given it must end, and when it takes the bytes for
// a whole stream, zlib's own inflate must agree: the stream inflates to the
// number of bytes the walk counted, its last block starts and it ends at
// the bits the walk found, and nothing follows it but the padding.
#include <zlib.h>

#include <libdeflate.h>

#include "door/platform/deflatewalk.h"
#include "fuzz/harness.h"

using namespace volmar;

namespace {

std::string engine(const std::string& text, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

}  // namespace

void fuzz::writeSeeds(const std::string& folder) {
  std::string mail;
  for (int i = 0; i < 200; ++i) mail += "Re: the modem on node " + std::to_string(i % 7) + " answers at 2400 baud\r\n";
  writeSeed(folder, "engine-1", engine(mail, 1));
  writeSeed(folder, "engine-7", engine(mail, 7));
  writeSeed(folder, "engine-12", engine(mail + std::string(3000, ' '), 12));
  writeSeed(folder, "stored", std::string("\x01\x05\x00\xfa\xff" "hello", 10));
  writeSeed(folder, "empty", std::string("\x03\x00", 2));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeflateWalk w;
  if (!walkDeflate(data, size, w)) return 0;
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return 0;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::string out(64 * 1024, '\0');
  uint64_t header = 0, end = 0, last = 0;
  bool ended = false;
  int r = Z_OK;
  while (r == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    r = inflate(&zs, Z_BLOCK);
    if (r != Z_OK && r != Z_STREAM_END) break;
    if (!(zs.data_type & 128)) continue;
    const uint64_t at = static_cast<uint64_t>(zs.next_in - data) * 8 - static_cast<unsigned>(zs.data_type & 7);
    if (zs.data_type & 64) {
      last = header;
      end = at;
      ended = true;
      break;
    }
    header = at;
  }
  const uint64_t made = zs.total_out;
  inflateEnd(&zs);
  if (!ended) fuzz::finding("the walk took a stream zlib does not inflate");
  if (made != w.produced)
    fuzz::finding("the walk counted " + std::to_string(w.produced) + " bytes, zlib made " + std::to_string(made));
  if (last != w.lastHeaderBit || end != w.endBit) fuzz::finding("the walk found other block bounds than zlib");
  return 0;
}
