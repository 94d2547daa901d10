#include "common/mbf.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace volmar {

std::string toMbf(float value) {
  uint32_t ieee;
  std::memcpy(&ieee, &value, 4);
  std::string out(4, '\0');
  uint32_t exponent = (ieee >> 23) & 0xFF;
  if (exponent == 0) return out;  // zero (and denormals, too small for MBF)
  uint32_t sign = ieee >> 31;
  uint32_t mantissa = ieee & 0x7FFFFF;
  uint32_t mbfExp = exponent + 2;
  if (mbfExp > 0xFF) mbfExp = 0xFF, mantissa = 0x7FFFFF;  // beyond MBF's range
  out[0] = static_cast<char>(mantissa & 0xFF);
  out[1] = static_cast<char>((mantissa >> 8) & 0xFF);
  out[2] = static_cast<char>(((mantissa >> 16) & 0x7F) | (sign << 7));
  out[3] = static_cast<char>(mbfExp);
  return out;
}

float fromMbf(const std::string& bytes4) {
  if (bytes4.size() < 4) return 0;
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes4[i])); };
  uint32_t mbfExp = b(3);
  if (mbfExp <= 2) return 0;  // zero, or too small for an IEEE normal
  uint32_t sign = (b(2) >> 7) & 1;
  uint32_t mantissa = b(0) | (b(1) << 8) | ((b(2) & 0x7F) << 16);
  uint32_t ieee = (sign << 31) | ((mbfExp - 2) << 23) | mantissa;
  float f;
  std::memcpy(&f, &ieee, 4);
  return f;
}

std::string shortestSingle(float value) {
  if (!std::isfinite(value) || value == 0) return "0";  // also no "-0"
  char buf[96];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(value));
    if (std::strtof(buf, nullptr) == value) break;
  }
  std::string text = buf;
  if (text.find('e') == std::string::npos) return text;
  // Plain decimal digits, never an exponent: a large single is a whole
  // number, a small one gets as many decimals as it needs to read back.
  if (std::fabs(value) >= 1) {
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(value));
    return buf;
  }
  for (int decimals = 1; decimals <= 60; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    if (std::strtof(buf, nullptr) == value) break;
  }
  return buf;
}

}  // namespace volmar
