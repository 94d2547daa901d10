// Microsoft Binary Format singles, as the host's user files and the packet
// index files hold them, and the decimal form CONTROL.DAT shows.
#include "common/mbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace volmar {
namespace {

TEST(Mbf, KnownValuesRoundTrip) {
  struct Case {
    float value;
    std::string bytes;  // file order
  };
  const std::vector<Case> cases = {
      {0, std::string(4, '\0')},
      {1, std::string("\x00\x00\x00\x81", 4)},
      {2, std::string("\x00\x00\x00\x82", 4)},
      {3, std::string("\x00\x00\x40\x82", 4)},
      {10, std::string("\x00\x00\x20\x84", 4)},
      {100, std::string("\x00\x00\x48\x87", 4)},
      {1000, std::string("\x00\x00\x7A\x8A", 4)},
      {12345, std::string("\x00\xE4\x40\x8E", 4)},
      {-1, std::string("\x00\x00\x80\x81", 4)},  // the sign in the top bit of byte 3
      {0.5f, std::string("\x00\x00\x00\x80", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toMbf(c.value), c.bytes) << c.value;
    EXPECT_EQ(fromMbf(c.bytes), c.value) << c.value;
  }
  // Every mantissa bit survives the trip.
  for (float v : {3.14159265f, -123456.789f, 1.0e-30f, 3.0e37f}) EXPECT_EQ(fromMbf(toMbf(v)), v) << v;
}

TEST(Mbf, EdgesOfTheRange) {
  // An exponent byte of 0 is zero whatever the mantissa bytes hold.
  EXPECT_EQ(fromMbf(std::string("\x12\x34\x56\x00", 4)), 0.0f);
  EXPECT_EQ(fromMbf("ab"), 0.0f);                  // fewer than four bytes
  EXPECT_EQ(toMbf(-0.0f), std::string(4, '\0'));   // no negative zero
  EXPECT_EQ(toMbf(1.0e-40f), std::string(4, '\0'));  // too small for the format
  // Beyond the format's largest exponent: the largest value of that sign.
  EXPECT_EQ(toMbf(INFINITY), std::string("\xFF\xFF\x7F\xFF", 4));
  EXPECT_EQ(toMbf(-3.4e38f), std::string("\xFF\xFF\xFF\xFF", 4));
}

TEST(Mbf, ShortestDecimalForm) {
  struct Case {
    float value;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0, "0"},
                                         {-0.0f, "0"},
                                         {1, "1"},
                                         {-42, "-42"},
                                         {0.1f, "0.1"},
                                         {1234.5f, "1234.5"},
                                         {16777216, "16777216"},
                                         {1.0e10f, "10000000000"},
                                         {0.00001f, "0.00001"},
                                         {-0.000125f, "-0.000125"}}) {
    EXPECT_EQ(shortestSingle(c.value), c.text) << c.value;
  }
}

}  // namespace
}  // namespace volmar
