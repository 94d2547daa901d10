/*
 * Drains the line using only the kit's virtual calls, against two deadlines.
 */
#include "door/platform/serial.h"

#include <algorithm>
#include <chrono>

namespace volmar {

void SerialKit::discardUntilQuiet(int quietMs, int mostMs) {
  using clock = std::chrono::steady_clock;
  auto end = clock::now() + std::chrono::milliseconds(mostMs);
  auto quietAt = clock::now() + std::chrono::milliseconds(quietMs);
  for (;;) {
    while (byteAvailable()) {
      readByte();
      // Each byte restarts the quiet time; end stays fixed.
      quietAt = clock::now() + std::chrono::milliseconds(quietMs);
    }
    auto now = clock::now();
    auto until = std::min(end, quietAt);
    if (now >= until || carrierLost()) return;
    // With 0.4 ms left the cast gives 0; the added 1 avoids a zero wait.
    waitForInput(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1);
  }
}

}  // namespace volmar
