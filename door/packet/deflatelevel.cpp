#include "door/packet/deflatelevel.h"

namespace volmar {

namespace {

// Measured by `bench_packet_bench levels` on a base of real text (passages
// of ordinary prose, 92 MiB of MESSAGES.DAT) with the deflate engine on one
// core: the CPU seconds each MiB of MESSAGES.DAT takes at a level, and the
// deflated size as a part of the file's.
struct LevelCost {
  int level;
  double secondsPerMiB;
  double ratio;
};
constexpr LevelCost kLevels[] = {
    {7, 0.0126, 0.2352}, {8, 0.0208, 0.2323}, {9, 0.0246, 0.2318},
    {10, 0.0853, 0.2244}, {11, 0.1161, 0.2231}, {12, 0.1435, 0.2227},
};
constexpr int kFastLineLevel = 7;
constexpr double kBitsPerByte = 10;  // a serial line's start and stop bits

}  // namespace

int deflateLevelForLine(long bitsPerSecond) {
  if (bitsPerSecond <= 0) return kFastLineLevel;
  const LevelCost& base = kLevels[0];
  int chosen = kFastLineLevel;
  for (const LevelCost& l : kLevels) {
    const double extraCpu = l.secondsPerMiB - base.secondsPerMiB;
    const double savedLine = (base.ratio - l.ratio) * 1024 * 1024 * kBitsPerByte / static_cast<double>(bitsPerSecond);
    if (savedLine >= extraCpu) chosen = l.level;
  }
  return chosen;
}

int packetDeflateLevel(const Session& s) {
  if (s.settings.deflateLevel != 0) return s.settings.deflateLevel;
  if (s.COMPORT == "0" || s.COMPORT.size() != 1) return kFastLineLevel;
  auto device = s.settings.comDevices.find(s.COMPORT[0]);
  if (device != s.settings.comDevices.end() && device->second == kStdioLine) return kFastLineLevel;
  return deflateLevelForLine(s.BAUDRATE);
}

}  // namespace volmar
