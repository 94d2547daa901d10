/*
 * Checks how the palette strings are switched on and off and how the six letters of COLORCODES
 * become the six colour choices. ANSIINIT fills the palette, ALLANSIOFF empties it, and
 * ASSIGNTHECOLORCHOICES builds the choices from whatever the palette then holds, so the tests
 * switch colour first and assign afterwards.
 */
#include <gtest/gtest.h>

#include "testing/fixture.h"

namespace volmar {
namespace {

const std::string ESC = "\x1b[";

SampleOptions colour(bool on) {
  SampleOptions o;
  o.graphics = on ? "1" : "0";
  return o;
}

TEST(Colours, Palette) {
  Fixture f(colour(false));
  // The session starts with colour off, so the strings checked below are the work of this call.
  ANSIINIT(f.s);
  Session& s = f.s;
  struct Case {
    // A reference to the session's own field; the bright colours are expected as bold followed by
    // the plain colour.
    const std::string& field;
    std::string sequence;
  } cases[] = {
      {s.ANSIRESET, ESC + "0m"},          {s.ANSIBLINK, ESC + "5m"},
      {s.ANSIBOLD, ESC + "1m"},           {s.ANSIBLACK, ESC + "30m"},
      {s.ANSIRED, ESC + "31m"},           {s.ANSIGREEN, ESC + "32m"},
      {s.ANSIYELLOW, ESC + "33m"},        {s.ANSIBLUE, ESC + "34m"},
      {s.ANSIMAGENTA, ESC + "35m"},       {s.ANSICYAN, ESC + "36m"},
      {s.ANSIWHITE, ESC + "37m"},         {s.ANSIHIRED, ESC + "1m" + ESC + "31m"},
      {s.ANSIHIGREEN, ESC + "1m" + ESC + "32m"}, {s.ANSIHIYELLOW, ESC + "1m" + ESC + "33m"},
      {s.ANSIHIWHITE, ESC + "1m" + ESC + "37m"}, {s.ANSIHIBLUE, ESC + "1m" + ESC + "34m"},
      {s.ANSIHIMAGENTA, ESC + "1m" + ESC + "35m"}, {s.ANSIHICYAN, ESC + "1m" + ESC + "36m"},
      {s.ANSIBGBLACK, ESC + "40m"},       {s.ANSIBGBLUE, ESC + "44m"},
      {s.ANSIBGCYAN, ESC + "46m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field, c.sequence);
  EXPECT_EQ(f.screen(), "");  // switching on sends nothing
}

TEST(Colours, LettersGiveTheChoices) {
  const std::string reset = ESC + "0m", bold = ESC + "1m";
  struct Case {
    const char* codes;
    // The letters expected afterwards: a blank is replaced by its position's default, so the
    // fourth one in "xK1 BC" becomes R, while x, K and 1 stay as they are.
    const char* stored;
    std::string border, date, text, prompt, select, time;
  } cases[] = {
      {"WYyRGY", "WYyRGY", bold + ESC + "37m", bold + ESC + "33m", reset + ESC + "33m", bold + ESC + "31m",
       bold + ESC + "32m", bold + ESC + "33m"},
      {"      ", "WYyRGY", bold + ESC + "37m", bold + ESC + "33m", reset + ESC + "33m", bold + ESC + "31m",
       bold + ESC + "32m", bold + ESC + "33m"},
      {"bcgmrw", "bcgmrw", reset + ESC + "34m", reset + ESC + "36m", reset + ESC + "32m", reset + ESC + "35m",
       reset + ESC + "31m", reset + ESC + "37m"},
      // Letters outside the table keep what the choice held (empty after start-up).
      {"xK1 BC", "xK1RBC", "", "", "", bold + ESC + "31m", bold + ESC + "34m", bold + ESC + "36m"},
  };
  for (const auto& c : cases) {
    // A new session for each row, so a choice that keeps its old value is still empty and not left
    // over from the row before.
    Fixture f(colour(false));
    ANSIINIT(f.s);
    f.s.COLORCODES = c.codes;
    ASSIGNTHECOLORCHOICES(f.s);
    EXPECT_EQ(f.s.COLORCODES, c.stored);
    EXPECT_EQ(f.s.BORDERCOLOR, c.border) << c.codes;
    EXPECT_EQ(f.s.DATECOLOR, c.date) << c.codes;
    EXPECT_EQ(f.s.TEXTCOLOR, c.text) << c.codes;
    EXPECT_EQ(f.s.PROMPTCOLOR, c.prompt) << c.codes;
    EXPECT_EQ(f.s.SELECTCOLOR, c.select) << c.codes;
    EXPECT_EQ(f.s.TIMECOLOR, c.time) << c.codes;
    EXPECT_EQ(f.s.ROUTINE, "ASSIGNTHECOLORCHOICES---END");
  }
}

TEST(Colours, WithColourOffEveryChoiceIsEmpty) {
  Fixture f(colour(true));
  ALLANSIOFF(f.s);
  // All six letters are valid, so only the emptied palette can make the choices empty.
  f.s.COLORCODES = "RgBcWm";
  ASSIGNTHECOLORCHOICES(f.s);
  for (const std::string* c : {&f.s.BORDERCOLOR, &f.s.DATECOLOR, &f.s.TEXTCOLOR, &f.s.PROMPTCOLOR,
                               &f.s.SELECTCOLOR, &f.s.TIMECOLOR})
    EXPECT_EQ(*c, "");
}

TEST(Colours, SwitchingOffTwiceResetsTheTerminalOnce) {
  Fixture f(colour(true));
  ALLANSIOFF(f.s);
  // The expected screen holds a single reset sequence, so this second call must send nothing.
  ALLANSIOFF(f.s);
  // The text colour still goes in front of the reset, as of everything sent.
  EXPECT_EQ(f.screen(), ESC + "0m" + ESC + "33m" + ESC + "0m" + ESC + "37m" + ESC + "40m");
  // The colour menu takes an empty ANSIYELLOW as the sign that colour is off.
  EXPECT_EQ(f.s.ANSIYELLOW, "");
  EXPECT_EQ(f.s.TEXTCOLOR, "");
}

}  // namespace
}  // namespace volmar
