#include "door/platform/charset.h"

#include <gtest/gtest.h>

#include "testing/codepage.h"

namespace volmar {
namespace {

TEST(Charset, EveryByteBothWays) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp437ToUtf8(byte);
    if (b < 0x80) EXPECT_EQ(utf8, byte) << b;  // controls and ASCII go out as they are
    else EXPECT_EQ(utf8, codepage::cp437ToUtf8(byte).value_or("(none)")) << b;
    EXPECT_EQ(utf8ToCp437(utf8), byte) << b;
  }
  // The menu's frame and shades, and a colour sequence left alone.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
      {"\xc9\xcd\xbb\xba\xc8\xbc\xc4\xb3", "\u2554\u2550\u2557\u2551\u255a\u255d\u2500\u2502"},
      {"\xe3", "\u03c0"},  // pi, the QWK line end
      {"\x80\x9b\xff", "\u00c7\u00a2\u00a0"},
      {"\x1b[1;33mMenu\x07\x7f\r\n", "\x1b[1;33mMenu\x07\x7f\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUtf8(c.in), c.out);
    EXPECT_EQ(utf8ToCp437(c.out), c.in);
  }
}

TEST(Charset, BrokenOrForeignInputIsDroppedAndReadingGoesOn) {
  struct Case {
    const char* why;
    std::string in, out;
  } cases[] = {
      {"stray continuation bytes", "a\x80\xbf" "b", "ab"},
      {"a lead byte cut short by ASCII", "\xc3" "A", "A"},
      {"a lead byte cut short by a lead byte", "\xe2\xc3\xa9", "\x82"},
      {"a three-byte form cut after two", "\xe2\x94" "x\xe2\x94\x80", "x\xc4"},
      {"overlong forms", "\xc0\x80\xc1\xbf\xe0\x80\x80\xf0\x80\x80\x80" "z", "z"},
      {"a surrogate", "\xed\xa0\x80" "z", "z"},
      {"above U+10FFFF and bytes never in UTF-8", "\xf4\x90\x80\x80\xf5\xfe\xff" "z", "z"},
      {"characters code page 437 lacks", "\u20ac\U0001F600\u00e6\u0080", "\x91"},
      {"graphic forms of the control positions", "\u263a\u2190\u2302\u2666", ""},
      {"a lead byte at the very end", "ok\xe2\x94", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(c.in), c.out) << c.why;

  Utf8Decoder d;
  uint8_t b = 0;
  EXPECT_FALSE(d.feed(0xE2, b));
  EXPECT_TRUE(d.pending());
  d.reset();
  EXPECT_TRUE(d.feed(0x94, b) == false && !d.pending());  // after a reset a continuation is stray
}

TEST(Charset, TellsATextWrittenInUtf8FromCodePage437) {
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"Caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80\r\n", true},
      {"Caf\x82 \xc4\xc4\r\n", false},           // the same in code page 437
      {"\xc9\xcd\xcd\xbb\r\n\xc8\xcd\xcd\xbc", false},  // a box
      {"plain ASCII\r\n", false},
      {"cut short \xe2\x94", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikeUtf8(c.text), c.utf8) << c.text;
}

TEST(Charset, LineTranslatesBothWaysAndLeavesTheRestToTheKit) {
  auto owned = std::make_unique<ScriptedSerial>();
  ScriptedSerial& raw = *owned;
  Utf8Serial line(std::move(owned));
  line.open("/dev/ttyS0", 38400);
  EXPECT_EQ(raw.opens, 1);
  EXPECT_EQ(line.device(), "/dev/ttyS0");

  line.send("\xc9\xcd\xbb Menu\r\n");
  EXPECT_EQ(raw.output, "\u2554\u2550\u2557 Menu\r\n");

  // A character arrives in pieces: nothing to read until it is whole.
  raw.type("\xc3");
  EXPECT_FALSE(line.byteAvailable());
  raw.type("\xa9q");
  ASSERT_TRUE(line.byteAvailable());
  EXPECT_EQ(line.readByte(), 0x82);  // e acute
  EXPECT_EQ(line.readByte(), 'q');
  EXPECT_FALSE(line.byteAvailable());
  EXPECT_EQ(line.readByte(), 0);

  // Flushing forgets a character begun.
  raw.type("\xe2\x94");
  EXPECT_FALSE(line.byteAvailable());
  line.flushInput();
  raw.type("\x80" "\r");
  EXPECT_EQ(line.readByte(), '\r');

  // Endless bytes that make no character: each look at the line takes a
  // buffer's worth at most, so the prompt keeps its turn.
  raw.type(std::string(3000, '\xff') + "a");
  int looks = 1;
  while (!line.byteAvailable()) ++looks;
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(line.readByte(), 'a');

  raw.carrier = false;
  EXPECT_TRUE(line.carrierLost());
  line.close();
  EXPECT_EQ(raw.closes, 1);
}

}  // namespace
}  // namespace volmar
