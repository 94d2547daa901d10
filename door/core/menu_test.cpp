/*
 * Checks the main menu byte for byte, with and without colour, and then the loop that prompts for
 * commands. The menu tests set session fields and call WRITEMAINMENU directly; the loop tests
 * queue keys and let MAINLOOP run until the idle limit ends the session. A change to the menu's
 * spacing, colours or order of output shows up here as a mismatch.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testing/fixture.h"

namespace volmar {
namespace {

const std::string ESC = "\x1b[";

// The nine-letter BBS name makes the title row come out even: " NINE CHAR VOLMAR (tm) Mail Door
// 1.3 " is 37 characters, the width of the borders above and below it.
SampleOptions session(bool colour) {
  SampleOptions o;
  o.bbsName = "NINE CHAR";
  o.graphics = colour ? "1" : "0";
  return o;
}

std::string rep(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Written as hex escapes because the menu sends single bytes above 127; typed as characters in a
// UTF-8 source they would become several bytes each.
const std::string kShade = "\xB0", kBlock = "\xDB", kUpper = "\xDF", kLower = "\xDC", kLine = "\xC4";

TEST(MainMenu, BytesWithColourOff) {
  Fixture f(session(false));
  WRITEMAINMENU(f.s);
  // Each full row of the box is 45 columns, for example 2 + 1 + 37 + 1 + 4 in the second one.
  // Where the date follows "\xC4" the literal is split in two, since a hex escape would otherwise
  // take in the digits 05 as well.
  std::vector<std::string> lines = {
      "      " + rep(kShade, 45),
      "      " + rep(kShade, 2) + kBlock + rep(kUpper, 37) + kBlock + rep(kShade, 4),
      "      " + rep(kShade, 2) + kBlock + " NINE CHAR VOLMAR (tm) Mail Door 1.3 " + kBlock + "  " + rep(kShade, 2),
      "      " + rep(kShade, 2) + kBlock + rep(kLower, 37) + kBlock + "  " + rep(kShade, 2),
      "      " + rep(kShade, 4) + " User: JOHN SMITH          60 min left " + rep(kShade, 2),
      "      " + rep(kShade, 45),
      "",
      "      L)ook for new mail          B)ulletins included? [N]\xBF",
      "      S)elect conferences         N)ews file included? [N]\xC5\xC4\xC4" "05-17-93",
      "      E)rase all selections       F)ile list included? [N]\xD9  " + rep(kLine, 3) + "\xC2" + rep(kLine, 4),
      "      P)rofile                    *) Set Date" + rep(kLine, 19) + "\xD9",
      "      X)pert mode on/off          T)ransfer protocol?  [None]",
      "      A)ll pointers reset         C)olor menus?        [N]",
      "      H)elp                       M)odify colors!      [WYyRGY]",
      "                                  K)eys                [COLD]",
      "      D)ownload Mail Packet",
      "      U)pload Mail Packet         Date: 05-17-93  Time: 10:00:00",
      "",
      "                  V)OLMAR mode (download and goodbye)",
      "                  R)eturn to NINE CHAR",
      "                  G)oodbye (logoff)",
      "",
  };
  std::string expected;
  for (const auto& l : lines) expected += l + "\r\n";
  EXPECT_EQ(f.screen(), expected);
}

TEST(MainMenu, BytesWithColourOn) {
  Fixture f(session(true));
  // These two switch the menu's values from the COLD and N of the colourless test to HOT and Y, so
  // both forms are covered.
  f.s.HOTKEYS = "Y";
  f.s.NEWSPREF = "Y";
  WRITEMAINMENU(f.s);
  const std::string T = ESC + "0m" + ESC + "33m";  // text: y
  const std::string PC = ESC + "1m" + ESC + "31m", SEL = ESC + "1m" + ESC + "32m", TIME = ESC + "1m" + ESC + "33m",
                    DATE = TIME;
  const std::string BOLD = ESC + "1m", WHITE = ESC + "37m", CYAN = ESC + "36m", BLACK = ESC + "30m",
                    BGBLUE = ESC + "44m", BGCYAN = ESC + "46m", BGBLACK = ESC + "40m";
  const std::string I6(6, ' '), I18(18, ' '), I34(34, ' ');
  // Colour codes take no columns, so the visible text has to match the colourless menu. Background
  // codes are switched within a row, and each row that sets one returns to black before its end.
  std::vector<std::string> lines = {
      BOLD + WHITE + I6 + rep(kShade, 45),
      I6 + BOLD + WHITE + rep(kShade, 2) + CYAN + BGBLUE + kBlock + rep(kUpper, 37) + kBlock + BGBLACK + WHITE +
          rep(kShade, 4),
      I6 + BOLD + WHITE + rep(kShade, 2) + CYAN + kBlock + WHITE + BGBLUE + " " + WHITE + "NINE CHAR" + WHITE +
          " VOLMAR (tm) " + WHITE + "Mail Door 1.3 " + CYAN + kBlock + BGCYAN + "  " + BOLD + WHITE + BGBLACK +
          rep(kShade, 2),
      I6 + BOLD + WHITE + rep(kShade, 2) + CYAN + kBlock + BGBLUE + rep(kLower, 37) + CYAN + BGBLACK + kBlock +
          BGCYAN + "  " + BOLD + WHITE + BGBLACK + rep(kShade, 2),
      I6 + BOLD + WHITE + rep(kShade, 4) + BLACK + BGCYAN + " User: JOHN SMITH          60 min left " + WHITE +
          BGBLACK + rep(kShade, 2),
      I6 + BOLD + WHITE + rep(kShade, 45),
  };
  std::string expected;
  // A line with text has the text colour twice in front of it, an empty line only once; the loops
  // add the pair so that the tables hold just what follows.
  for (const auto& l : lines) expected += T + T + l + "\r\n";
  expected += T + "\r\n";
  // Each command letter is in the prompt colour and the rest returns to the text colour. The
  // prompt colour stands twice before the C of the colour menu line, and both copies are expected.
  std::vector<std::string> commands = {
      I6 + PC + "L" + T + ")ook for new mail" + std::string(10, ' ') + PC + "B" + T + ")ulletins included? [" + SEL +
          "N" + T + "]\xBF",
      I6 + PC + "S" + T + ")elect conferences" + std::string(9, ' ') + PC + "N" + T + ")ews file included? [" + SEL +
          "Y" + T + "]\xC5\xC4\xC4" + TIME + "05-17-93",
      I6 + PC + "E" + T + ")rase all selections" + std::string(7, ' ') + PC + "F" + T + ")ile list included? [" +
          SEL + "N" + T + "]\xD9  " + rep(kLine, 3) + "\xC2" + rep(kLine, 4),
      I6 + PC + "P" + T + ")rofile" + std::string(20, ' ') + PC + "*" + T + ") Set Date" + rep(kLine, 19) + "\xD9",
      I6 + PC + "X" + T + ")pert mode on/off" + std::string(10, ' ') + PC + "T" + T + ")ransfer protocol?  [" + SEL +
          "None" + T + "]",
      I6 + PC + "A" + T + ")ll pointers reset" + std::string(9, ' ') + PC + PC + "C" + T + ")olor menus?        [" +
          SEL + "Y" + T + "]",
      I6 + PC + "H" + T + ")elp" + std::string(23, ' ') + PC + "M" + T + ")odify colors!      [" + SEL + "WYyRGY" + T +
          "]",
      I34 + PC + "K" + T + ")eys?               [" + SEL + "HOT" + T + "]",
      I6 + PC + "D" + T + ")ownload Mail Packet",
      I6 + PC + "U" + T + ")pload Mail Packet" + std::string(9, ' ') + "Date: " + DATE + "05-17-93" + "  " + T +
          "Time: " + TIME + "10:00:00",
  };
  for (const auto& l : commands) expected += T + T + l + "\r\n";
  expected += T + "\r\n";
  // Here the colour code comes before the indent, while the two lines after it have the indent
  // first. It looks the same on a screen but differs in bytes, so the order matters to the
  // comparison.
  expected += T + T + PC + I18 + "V" + T + ")OLMAR mode (download and goodbye)\r\n";
  expected += T + T + I18 + PC + "R" + T + ")eturn to NINE CHAR\r\n";
  expected += T + T + I18 + PC + "G" + T + ")oodbye (logoff)\r\n";
  expected += T + "\r\n";
  EXPECT_EQ(f.screen(), expected);
}

// The name is padded and the minutes are right-aligned so that the text stays 39 columns wide,
// which with 4 and 2 shade characters fills the 45 of the box. A negative count is shown with its
// sign, as -3.
TEST(MainMenu, UserLineShowsNameAndMinutesLeft) {
  struct Case {
    bool sysop;
    int minutesLeft;
    const char* userLine;
  } cases[] = {
      {false, 7, " User: JOHN SMITH           7 min left "},
      {false, -3, " User: JOHN SMITH          -3 min left "},
      {true, 45, " User: THE BOSS            45 min left "},
  };
  for (const auto& c : cases) {
    Fixture f(session(false));
    if (c.sysop) {
      // A user name equal to the sysop's makes the menu show the sysop's first and last name from
      // the DOR fields instead.
      f.s.USERNAME = f.s.SYSOPNAME;
      f.s.DORSYSOPFIRST = "THE";
      f.s.DORSYSOPLAST = "BOSS";
    }
    f.s.MINLEFT = c.minutesLeft;
    WRITEMAINMENU(f.s);
    EXPECT_NE(f.screen().find(rep(kShade, 4) + c.userLine + rep(kShade, 2) + "\r\n"), std::string::npos)
        << c.userLine;
  }
}

// Only "DC=Y" offers the two commands that end in a goodbye; an empty flag counts the same as
// "DC=N". The shorter tails begin at the time, which proves that nothing stands between that line
// and R)eturn.
TEST(MainMenu, DcFlagDecidesTheGoodbyeCommands) {
  struct Case {
    const char* flag;
    const char* tail;
  } cases[] = {
      {"DC=Y",
       "\r\n                  V)OLMAR mode (download and goodbye)\r\n"
       "                  R)eturn to NINE CHAR\r\n"
       "                  G)oodbye (logoff)\r\n\r\n"},
      {"DC=N", "10:00:00\r\n\r\n                  R)eturn to NINE CHAR\r\n\r\n"},
      {"", "10:00:00\r\n\r\n                  R)eturn to NINE CHAR\r\n\r\n"},
  };
  for (const auto& c : cases) {
    Fixture f(session(false));
    f.s.DCFLAG = c.flag;
    WRITEMAINMENU(f.s);
    std::string tail = c.tail;
    // Without this check a screen shorter than the tail would make the subtraction below wrap
    // around and substr throw.
    ASSERT_GE(f.screen().size(), tail.size());
    EXPECT_EQ(f.screen().substr(f.screen().size() - tail.size()), tail) << c.flag;
    // G with the flag off does nothing and returns to the menu.
    if (std::string(c.flag) != "DC=Y") {
      // Drops the menu already drawn, so the empty screen expected below speaks for GOODBYE alone.
      // A false result from runUntilExit means that it returned instead of ending the session.
      f.console->output.clear();
      EXPECT_FALSE(f.runUntilExit(GOODBYE));
      EXPECT_EQ(f.screen(), "");
    }
  }
}

TEST(MainLoop, ExpertModeShowsTheMenuOnlyAfterQuestionMark) {
  Fixture f(session(false));
  f.s.EXPERTMODE = "Y";
  f.type("?\r");
  // This prompt lacks "<? for menu>", so the short expert prompt cannot be mistaken for it.
  f.answer("Enter your selection: ", "z\r");
  EXPECT_TRUE(f.runUntilExit(MAINLOOP));  // the idle limit ends it once the keys run out
  const std::string screen = f.screen();
  const std::string shortPrompt = "\r\n\r\nEnter your selection <? for menu>: ";
  const std::string fullPrompt = "\r\n" + std::string(18, ' ') + "Enter your selection: ";
  size_t first = screen.find(shortPrompt);
  size_t menu = screen.find("R)eturn to NINE CHAR");
  size_t second = screen.find(fullPrompt);
  // Starts one past the first match, which would otherwise be found again. A short prompt here
  // means that after z the loop is back in expert form.
  size_t third = screen.find(shortPrompt, first + 1);
  // Position 0 shows that nothing, and so no menu, was sent before the first prompt.
  EXPECT_EQ(first, 0u);
  ASSERT_NE(menu, std::string::npos);
  EXPECT_LT(first, menu);
  // If the full prompt is missing, second is npos and passes here, but the comparison with third
  // below then fails.
  EXPECT_LT(menu, second);
  ASSERT_NE(third, std::string::npos) << screen.substr(second);
  EXPECT_LT(second, third);
  EXPECT_EQ(screen.find("R)eturn to", menu + 1), std::string::npos);  // drawn once only
}

// With hot keys off the whole line up to Return is the command, so "hx" does not count as h, and
// the h typed after it must not run either. In "h\r\r" the first Return enters the command and the
// second ends the help's pause.
TEST(MainLoop, CommandsAndTypeAhead) {
  struct Case {
    bool remote;
    const char* hotKeys;
    const char* keys;
    bool helpShown;
  } cases[] = {
      {false, "N", "hx\rh\r", false},  // not a command; the keys typed ahead are dropped
      {true, "N", "hx\rh\r", false},
      {false, "N", "h\r\r", true},
      {false, "Y", "hx", true},  // hot keys: h alone is the command, x ends the help's pause
  };
  for (const auto& c : cases) {
    Fixture f(session(false), c.remote);
    f.s.HOTKEYS = c.hotKeys;
    f.type(c.keys);
    EXPECT_TRUE(f.runUntilExit(MAINLOOP));
    // ONLINEHELP logs this line on entry, so the log tells whether the command ran without
    // depending on what the screen shows.
    EXPECT_EQ(f.log().find("---Reading ONLINE HELP") != std::string::npos, c.helpShown) << c.keys;
  }
}

}  // namespace
}  // namespace volmar
