#include "door/platform/charset.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace volmar {

namespace {

// Unicode code points of the code page 437 characters 128-255.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The UTF-8 form of every byte, made once: a screen is translated by table
// lookups only.
struct Encoded {
  char bytes[3];
  uint8_t size;
};

std::array<Encoded, 256> makeEncodings() {
  std::array<Encoded, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    uint32_t cp = cp437CodePoint(static_cast<uint8_t>(b));
    Encoded& e = table[b];
    if (cp < 0x80) {
      e = {{static_cast<char>(cp), 0, 0}, 1};
    } else if (cp < 0x800) {
      e = {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}, 2};
    } else {
      e = {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))},
           3};
    }
  }
  return table;
}

const std::array<Encoded, 256>& encodings() {
  static const std::array<Encoded, 256> table = makeEncodings();
  return table;
}

// The upper half by code point, for the way back.
struct Back {
  uint16_t codePoint;
  uint8_t byte;
};

std::array<Back, 128> makeBackTable() {
  std::array<Back, 128> table{};
  for (unsigned i = 0; i < 128; ++i) table[i] = {kCp437High[i], static_cast<uint8_t>(0x80 + i)};
  std::sort(table.begin(), table.end(), [](const Back& a, const Back& b) { return a.codePoint < b.codePoint; });
  return table;
}

// The code page 437 byte of a decoded character; false when it has none.
bool byteFor(uint32_t cp, uint8_t& out) {
  if (cp < 0x80) {
    // Only ASCII itself: the control positions' graphic forms are never
    // reached from here (they lie above 0x80 and are not in the table).
    out = static_cast<uint8_t>(cp);
    return true;
  }
  static const std::array<Back, 128> back = makeBackTable();
  auto it = std::lower_bound(back.begin(), back.end(), cp,
                             [](const Back& b, uint32_t c) { return b.codePoint < c; });
  if (it == back.end() || it->codePoint != cp) return false;
  out = it->byte;
  return true;
}

}  // namespace

const char* charsetName(Charset c) { return c == Charset::Utf8 ? "UTF-8" : "CP437"; }

bool parseCharset(const std::string& value, Charset& out) {
  std::string v = upperAscii(value);
  if (v == "CP437") out = Charset::Cp437;
  else if (v == "UTF-8" || v == "UTF8") out = Charset::Utf8;
  else return false;
  return true;
}

uint32_t cp437CodePoint(uint8_t byte) { return byte < 0x80 ? byte : kCp437High[byte - 0x80]; }

std::string cp437ToUtf8(const std::string& bytes) {
  const auto& table = encodings();
  // At most three bytes each; cut to what was written.
  std::string out(bytes.size() * 3, '\0');
  char* o = out.data();
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    const Encoded& e = table[c];
    std::copy(e.bytes, e.bytes + 3, o);
    o += e.size;
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

bool hasUpperHalf(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool Utf8Decoder::feed(uint8_t b, uint8_t& out) {
  int32_t cp = next(b);
  return cp >= 0 && byteFor(static_cast<uint32_t>(cp), out);
}

int32_t Utf8Decoder::next(uint8_t b) {
  if (need_ > 0) {
    if (b >= low_ && b <= high_) {
      code_ = (code_ << 6) | (b & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ > 0) return -1;
      return static_cast<int32_t>(code_);
    }
    // The sequence is broken: it is dropped, and this byte starts afresh.
    need_ = 0;
    ++broken_;
  }
  if (b < 0x80) return b;
  // The lead byte fixes the length and, for the first continuation byte,
  // the range that keeps out overlong forms, surrogates and code points
  // above U+10FFFF.
  low_ = 0x80;
  high_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1;
    code_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2;
    code_ = b & 0x0F;
    if (b == 0xE0) low_ = 0xA0;
    if (b == 0xED) high_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3;
    code_ = b & 0x07;
    if (b == 0xF0) low_ = 0x90;
    if (b == 0xF4) high_ = 0x8F;
  } else {
    ++broken_;  // a stray continuation byte, C0, C1, F5-FF
  }
  return -1;
}

std::string utf8ToCp437(const std::string& text) {
  Utf8Decoder d;
  std::string out;
  uint8_t b = 0;
  for (unsigned char c : text)
    if (d.feed(c, b)) out += static_cast<char>(b);
  return out;
}

bool looksLikeUtf8(const std::string& text) {
  Utf8Decoder d;
  bool wide = false;
  for (unsigned char c : text) wide = d.next(c) >= 0x80 || wide;
  return wide && d.broken() == 0 && !d.pending();
}

void Utf8Serial::open(const std::string& device, int32_t speed) {
  // A sequence cut by a transfer means nothing afterwards.
  decoder_.reset();
  ready_ = -1;
  line_->open(device, speed);
}

void Utf8Serial::close() {
  line_->close();
  decoder_.reset();
  ready_ = -1;
}

void Utf8Serial::release() {
  line_->release();
  decoder_.reset();
  ready_ = -1;
}

void Utf8Serial::flushInput() {
  line_->flushInput();
  decoder_.reset();
  ready_ = -1;
}

void Utf8Serial::decodeWaiting() {
  // A caller who sends nothing but bytes that make no character must not
  // keep the door here: after a buffer's worth the prompt gets its turn to
  // look at the time and the carrier, and decoding goes on at its next ask.
  uint8_t b = 0;
  for (size_t taken = 0; ready_ < 0 && taken < TermiosSerial::kBufferSize && line_->byteAvailable(); ++taken)
    if (decoder_.feed(line_->readByte(), b)) ready_ = b;
}

bool Utf8Serial::byteAvailable() {
  decodeWaiting();
  return ready_ >= 0;
}

uint8_t Utf8Serial::readByte() {
  decodeWaiting();
  if (ready_ < 0) return 0;
  uint8_t b = static_cast<uint8_t>(ready_);
  ready_ = -1;
  return b;
}

bool Utf8Serial::waitForInput(int timeoutMs, int keyFd) {
  if (ready_ >= 0) return true;
  return line_->waitForInput(timeoutMs, keyFd);
}

void Utf8Serial::discardUntilQuiet(int quietMs, int mostMs) {
  line_->discardUntilQuiet(quietMs, mostMs);
  decoder_.reset();
  ready_ = -1;
}

}  // namespace volmar
