// The packet's deflate level: fixed by volmar.ini, else chosen by the line.
#include "door/packet/deflatelevel.h"

#include <gtest/gtest.h>

#include "testing/fixture.h"

namespace volmar {
namespace {

TEST(DeflateLevel, TheLineChoosesUnlessTheSysopDoes) {
  // The strongest level pays on every modem line and well beyond; from
  // about a megabit its CPU costs more than the line time it saves.
  const std::vector<std::pair<long, int>> lines = {{300, 12},     {2400, 12},    {9600, 12},    {33600, 12},
                                                   {115200, 12},  {460800, 12},  {1200000, 11}, {1500000, 10}, {2000000, 9},
                                                   {3000000, 8},  {10000000, 7}, {0, 7}};
  for (const auto& [bps, level] : lines) EXPECT_EQ(deflateLevelForLine(bps), level) << bps;

  struct Case {
    const char* what;
    std::string comport, device, baud;
    int setting;
    int level;
  };
  const std::vector<Case> cases = {
      {"a modem on COM1", "1", "/dev/ttyS0", "33600", 0, 12},
      {"a local session", "0", "", "0", 0, 7},
      {"a caller over the network", "1", "STDIO", "33600", 0, 7},
      {"a fast serial link", "2", "/dev/ttyS1", "10000000", 0, 7},
      {"the sysop's level", "1", "/dev/ttyS0", "2400", 6, 6},
      {"the sysop's level, locally", "0", "", "0", 11, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.s.COMPORT = c.comport;
    if (!c.device.empty()) f.s.settings.comDevices[c.comport[0]] = c.device;
    f.s.BAUDRATE = static_cast<int32_t>(std::stol(c.baud));
    f.s.settings.deflateLevel = c.setting;
    EXPECT_EQ(packetDeflateLevel(f.s), c.level);
  }
}

}  // namespace
}  // namespace volmar
