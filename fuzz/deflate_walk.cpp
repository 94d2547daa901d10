// Fuzz target: the walk that joins the packet's deflated pieces, on any
// bytes. Whatever it is given it must end, and when it takes the bytes for
// a whole stream, zlib's own inflate must agree: the stream inflates to the
// number of bytes the walk counted, its last block starts and it ends at
// the bits the walk found, and nothing follows it but the padding.
#include <libdeflate.h>

#include "door/platform/deflatewalk.h"
#include "fuzz/harness.h"
#include "testing/zlibwalk.h"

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
  DeflateWalk z;
  if (!zlibWalk(data, size, z)) fuzz::finding("the walk took a stream zlib does not inflate");
  if (z.produced != w.produced)
    fuzz::finding("the walk counted " + std::to_string(w.produced) + " bytes, zlib made " + std::to_string(z.produced));
  if (z.lastHeaderBit != w.lastHeaderBit || z.endBit != w.endBit)
    fuzz::finding("the walk found other block bounds than zlib");
  return 0;
}
