// Fuzz target: the profile converter. The input is an old profile file (80
// byte records, 52 to a caller); the converter writes the new one.
//
// Beyond the harness's rule: a conversion that succeeds writes 33 records
// for every block the old file starts, and copies each whole header record
// unchanged.
#include <sstream>

#include "fuzz/harness.h"
#include "recast/recast.h"

using namespace volmar;

namespace {

const std::string& folder() {
  static const std::string f = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/volmar-recast-fuzz-" + std::to_string(getpid());
    makeDirs(base);
    return base;
  }();
  return f;
}

}  // namespace

void fuzz::writeSeeds(const std::string& out) {
  auto pad = [](std::string t, size_t w) { t.resize(w, ' '); return t; };
  std::string header = pad("JOHN SMITH", 35) + pad("Zmodem", 10) + "NYNYN" + "WYyRGY" + "SINCE LC" + " ";
  header = pad(header, 80);
  std::string groups;
  for (int g = 1; g <= 255; ++g) groups += pad(g % 7 == 1 ? "CONF" + std::to_string(g) : "", 7) + "   " + pad(g % 3 ? "A" : "25", 3) + "  ";
  std::string block = header;
  for (int r = 0; r < 51; ++r) block += pad(groups.substr(static_cast<size_t>(r) * 75, 75), 80);
  writeSeed(out, "one-block", block);
  std::string shortBlock = header;
  for (int r = 0; r < 8; ++r) shortBlock += pad(groups.substr(static_cast<size_t>(r) * 75, 75), 80);
  shortBlock += std::string(80, ' ');
  shortBlock.resize(52 * 80, ' ');
  writeSeed(out, "blank-record-ends", shortBlock + block.substr(0, 4200 - 52 * 80));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string oldPath = folder() + "/OLD.PRO", newPath = folder() + "/NEW PROFILE.PRO";
  const std::string old = fuzz::bytes(data, size);
  writeFile(oldPath, old);
  std::ostringstream screen, errors;
  int status = recast::runRecast(oldPath + " " + newPath, screen, errors);
  if (status == recast::kExitFailed) return 0;
  if (status != recast::kExitOk) fuzz::finding("recast ended with status " + std::to_string(status));
  const std::string converted = readFile(newPath);
  const double records = static_cast<double>(old.size()) / 80.0;
  size_t blocks = 0;
  for (double i = 1; i <= records; i += 52) ++blocks;
  if (converted.size() != blocks * 33 * 80)
    fuzz::finding(std::to_string(blocks) + " blocks gave " + std::to_string(converted.size()) + " bytes");
  for (size_t b = 0; b < blocks; ++b) {
    size_t at = b * 52 * 80;
    if (at + 80 <= old.size() && converted.compare(b * 33 * 80, 80, old, at, 80) != 0)
      fuzz::finding("the header of block " + std::to_string(b + 1) + " changed");
  }
  return 0;
}
