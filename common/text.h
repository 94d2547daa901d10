#pragma once
// Small text helpers shared by the door and the converter.
#include <cstdint>
#include <string>

namespace volmar {

// The numeric value of a text: the number at its start after leading blanks,
// 0 when there is none (BASIC's VAL, rounded to an integer).
double textValue(const std::string& text);
long textInt(const std::string& text);

// ASCII-only upper and lower case (bytes 128-255 stay as they are).
std::string upperAscii(std::string text);
std::string lowerAscii(std::string text);

// Blank padding and trimming.
std::string padRight(const std::string& text, size_t width, char fill = ' ');  // pads or cuts
std::string trimRight(const std::string& text);
std::string trimLeft(const std::string& text);

// Bytes below 0x20 and 0x7F shown as ^ and a character (NUL as ^@, ESC as
// ^[, DEL as ^?): text from outside the door shown on a screen or in a log
// line cannot act on the terminal or split the line.
std::string caretForm(const std::string& text);

// A decimal number with a leading blank when not negative (BASIC's STR$).
std::string strNumber(long value);

// 16-bit little-endian integers in record bytes.
int16_t getInt16(const std::string& record, size_t offset);
void putInt16(std::string& record, size_t offset, int16_t value);

// Calendar order of two MM-DD-YY dates: year, then month, then day, each by
// numeric value. Negative when a is earlier, 0 when equal, positive when later.
int compareDates(const std::string& a, const std::string& b);

}  // namespace volmar
