/*
 * Turns the text and bytes of fixed-layout records into numbers and back, and pads, trims and
 * recases strings. Number reading is layered: textValue finds the numeric prefix, textInt rounds
 * it, and compareDates applies textInt to two-character date fields. The functions share no state,
 * and only putInt16 changes its caller's string.
 */
#include "common/text.h"

#include <cmath>
#include <cstdlib>

namespace volmar {

double textValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
  }
  if (!digits) return 0;
  // strtod sees just the scanned sign, digits and point, so exponents, hex and "inf" are not read:
  // "1E5" gives 1.
  return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

long textInt(const std::string& text) {
  // BASIC rounds a value assigned to an integer to the nearest, ties to even
  // (whatever rounding mode the process is in). A value beyond the range of
  // long is held at its end rather than wrapped.
  const double v = textValue(text);
  constexpr double kMax = 9.2e18;
  if (v >= kMax) return static_cast<long>(kMax);
  if (v <= -kMax) return -static_cast<long>(kMax);
  const double down = std::floor(v);
  const double diff = v - down;
  long n = static_cast<long>(down);
  // Working from the floor covers negatives too: -2.5 has floor -3 and diff 0.5, and -3 is odd, so
  // the result is -2.
  if (diff > 0.5 || (diff == 0.5 && n % 2 != 0)) ++n;
  return n;
}

std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string padRight(const std::string& text, size_t width, char fill) {
  if (text.size() >= width) return text.substr(0, width);
  return text + std::string(width - text.size(), fill);
}

std::string trimRight(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string caretForm(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      shown += '^';
      // Flipping bit 0x40 serves both ranges: 0x1B becomes 0x5B '[', 0x7F becomes 0x3F '?'.
      shown += static_cast<char>(u ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string trimLeft(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

std::string strNumber(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

int16_t getInt16(const std::string& record, size_t offset) {
  if (offset + 2 > record.size()) return 0;
  auto lo = static_cast<unsigned char>(record[offset]);
  auto hi = static_cast<unsigned char>(record[offset + 1]);
  // Bytes FE FF combine to 0xFFFE, which reads as -2.
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

void putInt16(std::string& record, size_t offset, int16_t value) {
  // A short record grows with NULs up to the field; a longer one keeps its length.
  if (record.size() < offset + 2) record.resize(offset + 2, '\0');
  auto u = static_cast<uint16_t>(value);
  record[offset] = static_cast<char>(u & 0xFF);
  record[offset + 1] = static_cast<char>(u >> 8);
}

int compareDates(const std::string& a, const std::string& b) {
  auto field = [](const std::string& d, size_t pos) {
    // A field missing from a short date counts as 0, and the check keeps substr from throwing.
    return pos < d.size() ? textInt(d.substr(pos, 2)) : 0L;
  };
  for (size_t pos : {size_t{6}, size_t{0}, size_t{3}}) {
    long x = field(a, pos), y = field(b, pos);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace volmar
