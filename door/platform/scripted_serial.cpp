/*
 * Opens the scripted line and hands out its queued keys, oldest first.
 */
#include "door/platform/serial.h"

namespace volmar {

void ScriptedSerial::open(const std::string& device, int32_t speedArg) {
  device_ = device;
  open_ = !device.empty();
  // Port 0 does not count as an open.
  if (open_) ++opens;
  speed = speedArg;
}

uint8_t ScriptedSerial::readByte() {
  if (!open_ || input.empty()) return 0;
  uint8_t b = input.front();
  input.pop_front();
  return b;
}

}  // namespace volmar
