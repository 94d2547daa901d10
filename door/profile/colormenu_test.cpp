/*
 * Drives the colour menu with scripted keys and checks the letters in COLORCODES, the colour
 * choices, the log and the exact screen. A test queues its keys, runs COLORCHANGE and then reads
 * the session; some steps call DEFAULTTEXTCC directly. A script must end with one empty entry for
 * each menu still open, since that is what makes COLORCHANGE and HIGHLIGHTCC return.
 */
#include <gtest/gtest.h>

#include "testing/select_host.h"

namespace volmar {
namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kHiBlue = "\x1b[1m\x1b[34m";
const std::string kHiYellow = "\x1b[1m\x1b[33m";

// stepColour upper-cases the stored y before its lookup, so y steps as Y does, to B. The log has
// two lines because the pass that reads the empty entry has already written its own.
TEST(ColorMenu, GeneralTextStepsFromNormalYellowToBrightBlue) {
  Fixture f(bareHost("1"));
  f.type("G\r\r");
  COLORCHANGE(f.s);
  EXPECT_EQ(f.s.COLORCODES, "WYBRGY");
  EXPECT_EQ(f.s.TEXTCOLOR, kHiBlue);
  EXPECT_EQ(f.log(), "---Changed COLOR selections\r\n---Changed COLOR selections\r\n");
}

TEST(ColorMenu, SevenStepsComeBackBright) {
  struct ChooserCase {
    char key;
    size_t position;
    std::string Session::*choice;
  };
  const std::vector<ChooserCase> cases = {
      {'B', 0, &Session::BORDERCOLOR}, {'D', 1, &Session::DATECOLOR},   {'G', 2, &Session::TEXTCOLOR},
      {'P', 3, &Session::PROMPTCOLOR}, {'S', 4, &Session::SELECTCOLOR}, {'T', 5, &Session::TIMECOLOR},
  };
  // The cycle and the bright sequence each letter stands for.
  const std::string cycle = "BRCGMWY";
  const std::vector<std::string> bright = {kHiBlue, "\x1b[1m\x1b[31m", "\x1b[1m\x1b[36m", "\x1b[1m\x1b[32m",
                                           "\x1b[1m\x1b[35m", "\x1b[1m\x1b[37m", kHiYellow};
  for (const auto& c : cases) {
    Fixture f(bareHost("1"));
    f.s.COLORCODES = "wwwwww";  // normal white everywhere: stepped by its upper case
    ASSIGNTHECOLORCHOICES(f.s);
    std::string keys;
    for (int i = 0; i < 7; ++i) keys += std::string(1, c.key) + "\r";
    // From w the seven keys give Y, B, R, C, G, M and W: white again, but now upper case.
    f.type(keys + "\r");
    COLORCHANGE(f.s);
    EXPECT_EQ(f.s.COLORCODES[c.position], 'W') << c.key;
    EXPECT_EQ(f.s.*c.choice, bright[cycle.find('W')]) << c.key;
    std::string others = f.s.COLORCODES;
    others.erase(c.position, 1);
    EXPECT_EQ(others, "wwwww") << c.key;
  }
  // Each step, one at a time, through the cycle.
  Fixture f(bareHost("1"));
  f.s.COLORCODES = "WYyRGY";
  for (size_t i = 0; i < cycle.size(); ++i) {
    DEFAULTTEXTCC(f.s);
    // The starting y steps to B, so the expected letters run from B at i = 0 to Y at i = 6.
    char expected = cycle[(cycle.find('B') + i) % cycle.size()];
    EXPECT_EQ(f.s.COLORCODES[2], expected);
    EXPECT_EQ(f.s.TEXTCOLOR, bright[cycle.find(expected)]);
  }
}

TEST(ColorMenu, LetterOutsideTheCycleStays) {
  Fixture f(bareHost("1"));
  f.s.COLORCODES = "WYxRGY";
  std::string before = f.s.TEXTCOLOR;
  // stepColour has no case for X and returns before it touches the choice or the letter.
  DEFAULTTEXTCC(f.s);
  EXPECT_EQ(f.s.COLORCODES, "WYxRGY");
  EXPECT_EQ(f.s.TEXTCOLOR, before);
}

TEST(ColorMenu, HighlightTogglesTheLetterCase) {
  {
    Fixture f(bareHost("1"));
    f.type("H\rG\r\r\r");
    COLORCHANGE(f.s);
    EXPECT_EQ(f.s.COLORCODES, "WYYRGY");
    EXPECT_EQ(f.s.TEXTCOLOR, kHiYellow);
  }
  // G twice gives the normal colour back; Q names no item and changes nothing.
  Fixture f(bareHost("1"));
  f.type("H\rG\rG\rQ\r\r\r");
  COLORCHANGE(f.s);
  EXPECT_EQ(f.s.COLORCODES, "WYyRGY");
  EXPECT_EQ(f.s.TEXTCOLOR, "\x1b[0m\x1b[33m");
  // The title appears once for each entry HIGHLIGHTCC reads: G, G, Q and the empty one. The log
  // counts only the passes of COLORCHANGE, before and after that call.
  EXPECT_EQ(occurrences(f.screen(), "Toggle highlighting on menu colors..."), 4u);
  EXPECT_EQ(occurrences(f.log(), "---Changed COLOR selections\r\n"), 2u);
}

TEST(ColorMenu, ColourOffChangesLettersOnly) {
  Fixture f(bareHost("0"));
  // G steps y to B and the second menu lowers W to w, but the palette strings behind both are
  // empty.
  f.type("G\rH\rB\r\r\r");
  COLORCHANGE(f.s);
  EXPECT_EQ(f.s.COLORCODES, "wYBRGY");
  for (const std::string* choice : {&f.s.BORDERCOLOR, &f.s.DATECOLOR, &f.s.TEXTCOLOR, &f.s.PROMPTCOLOR,
                                    &f.s.SELECTCOLOR, &f.s.TIMECOLOR})
    EXPECT_EQ(*choice, "");
  EXPECT_EQ(f.screen().find('\x1b'), std::string::npos);
}

TEST(ColorMenu, OneLogLinePerPass) {
  Fixture f(bareHost("1"));
  f.type("B\rD\rG\r\r");
  COLORCHANGE(f.s);
  EXPECT_EQ(occurrences(f.log(), "---Changed COLOR selections\r\n"), 4u);
  // W went to Y, Y to B and y to B; the empty entry accounts for the fourth log line.
  EXPECT_EQ(f.s.COLORCODES, "YBBRGY");
}

TEST(ColorMenu, ScreenWithoutColour) {
  Fixture f(bareHost("0"));
  // X matches no item, yet COLORCHANGE still sends the blank line and draws the menu again.
  f.type("X\r\r");
  COLORCHANGE(f.s);
  const std::string menu =
      "Changing menu colors...\r\n"
      "\r\n"
      "B)order color\r\n"
      "D)ate color      [sample]\r\n"
      "G)eneral text color\r\n"
      "P)rompt color\r\n"
      "S)election color [sample]\r\n"
      "T)ime color      [sample]\r\n"
      "\r\n"
      "H)ighlight toggles for menu colors\r\n"
      "\r\n"
      "Enter your selection <return quits>: ";
  // Without colour the screen is not cleared: a line with one blank instead.
  EXPECT_EQ(f.screen(), menu + "X\r\n" + " \r\n" + menu + "\r\n");
}

TEST(ColorMenu, ScreenInColour) {
  Fixture f(bareHost("1"));
  f.type("H\r\r\r");
  COLORCHANGE(f.s);
  DefaultColours c;
  const std::string& T = c.T;
  // Text from sendLine is expected with T twice in front, text from sendText with T once.
  auto line = [&](const std::string& x) { return T + T + x + "\r\n"; };
  const std::string nl = T + "\r\n";
  const std::string items = line(c.P + "B" + T + ")order color") +
                            line(c.P + "D" + T + ")ate color" + c.D + "      [sample]") +
                            line(c.P + "G" + T + ")eneral text color") + line(c.P + "P" + T + ")rompt color") +
                            line(c.P + "S" + T + ")election color" + c.S + " [sample]") +
                            line(c.P + "T" + T + ")ime color" + c.Y + "      [sample]");
  const std::string prompt = T + c.B + "Enter your selection <return quits>: ";
  const std::string menu = line(c.B + "Changing menu colors...") + nl + items + nl +
                           line(c.P + "H" + T + ")ighlight toggles for menu colors") + nl + prompt;
  const std::string clear = T + "\x1b[2J";
  // HIGHLIGHTCC clears before it draws; the later clear comes from COLORCHANGE after the call
  // returns.
  const std::string highlight = clear + line(c.B + "Toggle highlighting on menu colors...") + nl + items + nl + prompt;
  EXPECT_EQ(f.screen(), menu + T + "H" + nl + highlight + nl + clear + menu + nl);
}

}  // namespace
}  // namespace volmar
