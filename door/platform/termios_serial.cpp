#include "door/platform/serial.h"

namespace volmar {

TermiosSerial::TermiosSerial() = default;
TermiosSerial::~TermiosSerial() { close(); }
void TermiosSerial::open(const std::string& device, int32_t) { device_ = device; }
void TermiosSerial::close() {}
void TermiosSerial::flushInput() {}
bool TermiosSerial::byteAvailable() { return false; }
uint8_t TermiosSerial::readByte() { return 0; }
bool TermiosSerial::carrierLost() { return false; }
void TermiosSerial::setDTR(bool) {}
void TermiosSerial::send(const std::string&) {}
void TermiosSerial::waitForInput(int) {}
void TermiosSerial::fill(int) {}
void TermiosSerial::updateFlow() {}

}  // namespace volmar
