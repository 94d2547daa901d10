#include <gtest/gtest.h>

#include "tools/sample/fixture.h"

namespace volmar {
namespace {

TEST(Terminal, TwentyCharactersKeepFifteenUpperCased) {
  Fixture f;
  f.type("abcdefghijklmnopqrst\r");
  GETINPUT(f.s);
  EXPECT_EQ(f.s.INPUT, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(f.screen(), f.s.TEXTCOLOR + "a" + f.s.TEXTCOLOR + "b" + f.s.TEXTCOLOR + "c" +
                            f.s.TEXTCOLOR + "d" + f.s.TEXTCOLOR + "e" + f.s.TEXTCOLOR + "f" +
                            f.s.TEXTCOLOR + "g" + f.s.TEXTCOLOR + "h" + f.s.TEXTCOLOR + "i" +
                            f.s.TEXTCOLOR + "j" + f.s.TEXTCOLOR + "k" + f.s.TEXTCOLOR + "l" +
                            f.s.TEXTCOLOR + "m" + f.s.TEXTCOLOR + "n" + f.s.TEXTCOLOR + "o" +
                            f.s.TEXTCOLOR + "\r\n");
}

}  // namespace
}  // namespace volmar
