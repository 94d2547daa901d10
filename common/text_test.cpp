// The text helpers every reader of the host's and the door's files uses.
#include "common/text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <vector>

namespace volmar {
namespace {

// Each row runs through both functions, so the value is checked before and after rounding. "NC=3"
// yields 0 because digits count only at the start, and "1 2" stops at the inner blank.
TEST(Text, NumericValue) {
  struct Case {
    const char* text;
    double value;
    long rounded;
  };
  for (const auto& c : std::vector<Case>{{"", 0, 0},
                                         {"abc", 0, 0},
                                         {"  42", 42, 42},
                                         {"\t7 tail", 7, 7},
                                         {"12abc", 12, 12},
                                         {"-3", -3, -3},
                                         {"+5", 5, 5},
                                         {"-", 0, 0},
                                         {".5", 0.5, 0},  // ties to even
                                         {"1.5", 1.5, 2},
                                         {"2.5", 2.5, 2},
                                         {"-2.5", -2.5, -2},
                                         {"2.51", 2.51, 3},
                                         {"NC=3", 0, 0},
                                         {"1 2", 1, 1}}) {
    EXPECT_DOUBLE_EQ(textValue(c.text), c.value) << c.text;
    EXPECT_EQ(textInt(c.text), c.rounded) << c.text;
  }
  // A number too large for a long is held, not wrapped into a negative.
  EXPECT_GT(textInt(std::string(40, '9')), 0);
}

// A conversion that followed the current mode would give 3 for 2.5 and 2.2 under FE_UPWARD, and 2
// for 2.7 under FE_DOWNWARD.
TEST(Text, RoundingDoesNotFollowTheProcessRoundingMode) {
  const int mode = std::fegetround();
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(textInt("2.5"), 2);
  EXPECT_EQ(textInt("2.2"), 2);
  std::fesetround(FE_DOWNWARD);
  EXPECT_EQ(textInt("2.7"), 3);
  // The mode outlives the test unless put back; the EXPECT checks do not return early, so this
  // line is reached even when one fails.
  std::fesetround(mode);
}

TEST(Text, CaseAndPadding) {
  EXPECT_EQ(upperAscii("John \x82t\xe9 z"), "JOHN \x82T\xe9 Z");  // bytes above 127 unchanged
  EXPECT_EQ(lowerAscii("MAIN \x90"), "main \x90");
  EXPECT_EQ(padRight("AB", 4), "AB  ");
  EXPECT_EQ(padRight("ABCDEF", 4), "ABCD");
  // The explicit length 3 keeps the NULs, which would otherwise end the literal after "A".
  EXPECT_EQ(padRight("A", 3, '\0'), std::string("A\0\0", 3));
  EXPECT_EQ(trimRight("  A B  "), "  A B");
  EXPECT_EQ(trimLeft("  A B  "), "A B  ");
  EXPECT_EQ(strNumber(5), " 5");
  EXPECT_EQ(strNumber(0), " 0");
  EXPECT_EQ(strNumber(-5), "-5");
}

TEST(Text, Int16LittleEndian) {
  // The 'x' filler shows whether a write touches bytes beside its two.
  std::string r(4, 'x');
  putInt16(r, 1, -2);
  EXPECT_EQ(r, std::string("x\xFE\xFFx", 4));
  EXPECT_EQ(getInt16(r, 1), -2);
  putInt16(r, 0, 0x1234);
  EXPECT_EQ(r.substr(0, 2), "\x34\x12");
  // Offset 3 needs bytes 3 and 4, but the record ends at byte 3.
  EXPECT_EQ(getInt16(r, 3), 0);  // would run past the end
  std::string shortRecord;
  // 513 is 0x0201, stored as 01 02; the empty record grows to four bytes with NULs before the
  // field.
  putInt16(shortRecord, 2, 513);
  EXPECT_EQ(shortRecord, std::string("\0\0\x01\x02", 4));
}

TEST(Text, DatesInCalendarOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Plain text comparison would put 12-31-92 after 01-01-93, so that row proves the year is
  // compared first.
  for (const auto& c : std::vector<Case>{{"05-17-93", "05-17-93", 0},
                                         {"05-16-93", "05-17-93", -1},
                                         {"12-31-92", "01-01-93", -1},  // year first
                                         {"06-01-93", "05-31-93", 1},   // then month
                                         {"01-01-00", "12-31-99", -1}}) {  // 00 is the earliest year
    const int got = compareDates(c.a, c.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 before the
    // comparison.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace volmar
