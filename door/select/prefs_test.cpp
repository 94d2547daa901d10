/*
 * Runs the caller's preference dialogues against a Fixture with scripted keys and checks the
 * session fields, the screen text and, for the protocol, the log. Keys are queued with type()
 * before the operation is called, because the dialogue runs to its end inside that one call. Table
 * rows each get a fresh Fixture, so no answer or screen text carries over to the next row.
 * Dialogues that refuse an answer ask again, so the tests count prompts to learn how many answers
 * were refused.
 */
#include <gtest/gtest.h>

#include "testing/select_host.h"

namespace volmar {
namespace {

// The search resumes one character after the last match began, so overlapping matches count too:
// "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The fake clock's today is 05-17-93; the caller's last call is 05-10-93.
TEST(SetDate, Answers) {
  struct DateCase {
    std::string keys;
    std::string scanDate, sinceDate;
    size_t screens;  // how often the date screen was shown
  };
  const std::vector<DateCase> cases = {
      {"\r", "05-17-93", "05-17-93", 1},
      {"123191\r", "12-31-91", "12-31-91", 1},
      {"1231919\r", "12-31-91", "12-31-91", 1},   // characters after the sixth are ignored
      {"023193\r", "02-31-93", "02-31-93", 1},    // no check of the day against the month
      {"S\r", "05-10-93", "SINCE LC", 1},
      {"s\r", "05-10-93", "SINCE LC", 1},
      {"133191\r\r", "05-17-93", "05-17-93", 2},  // month 13
      {"120091\r\r", "05-17-93", "05-17-93", 2},  // day 00
      {"003191\r\r", "05-17-93", "05-17-93", 2},  // month 00
      {"123291\r\r", "05-17-93", "05-17-93", 2},  // day 32
      {"1231\r\r", "05-17-93", "05-17-93", 2},    // four digits only
      {"12319\r\r", "05-17-93", "05-17-93", 2},   // a one-digit year
      {"12319A\r\r", "05-17-93", "05-17-93", 2},  // a year with a letter
      {"12310A\r\r", "05-17-93", "05-17-93", 2},
      {"0A3191\r\r", "05-17-93", "05-17-93", 2},  // a month with a letter
      {"X\r010293\r", "01-02-93", "01-02-93", 2},
  };
  // The date is typed and ended with Return whether or not hot keys are on.
  for (const auto& c : cases)
    for (const char* hot : {"N", "Y"}) {
      SCOPED_TRACE(c.keys + " hot keys " + hot);
      Fixture f(bareHost());
      writeHostConference(f, {"MAIN"});
      f.s.HOTKEYS = hot;
      f.type(c.keys);
      SETDATE(f.s);
      EXPECT_EQ(f.s.SCANDATE, c.scanDate);
      EXPECT_EQ(f.s.SINCEDATE, c.sinceDate);
      // The prompt closes each showing of the screen, so its count is the number of showings. With
      // "133191\r\r" the first Return ends a refused date and the second, on an empty answer,
      // takes today: two prompts.
      EXPECT_EQ(occurrences(f.screen(), "Enter your selection: "), c.screens);
      // A leftover key would mean the dialogue stopped early, for instance by taking the "1" of
      // "123191\r" as a hot key.
      EXPECT_TRUE(f.console->keys.empty());
    }
}

TEST(SetDate, SinceLastCallWithoutAUsableDateAsksAgain) {
  Fixture f(bareHost());
  // The last-call date is eight blanks here, so each S is refused. Two of them and the final empty
  // Return make three prompts.
  writeHostConference(f, {"MAIN", 0, 0, true, "        "});
  f.type("S\rS\r\r");
  SETDATE(f.s);
  EXPECT_EQ(occurrences(f.screen(), "Enter your selection: "), 3u);
  EXPECT_EQ(f.s.SINCEDATE, "05-17-93");
}

TEST(SetDate, ScreenWithoutColour) {
  Fixture f(bareHost());
  writeHostConference(f, {"MAIN"});
  f.type("\r");
  SETDATE(f.s);
  EXPECT_EQ(f.screen(),
            "\r\n"
            "Scan for new files, news, and/or bulletins on/after:\r\n"
            "\r\n"
            "S)ince last call\r\n"
            "MMDDYY <default=today's date>\r\n"
            "\r\n"
            "Enter your selection: \r\n");
}

TEST(Protocol, Answers) {
  struct ProtocolCase {
    std::string keys;
    std::string protocol;
    size_t passes;
  };
  const std::vector<ProtocolCase> cases = {
      {"\r", "Xmodem", 1}, {"G\r", "Ymodem-G", 1}, {"X\r", "Xmodem", 1}, {"y\r", "Ymodem", 1},
      {"Z\r", "Zmodem", 1}, {"N\r", "None", 1},    {"Q\r\r", "Xmodem", 2}, {"ZZ\rQ\rZ\r", "Zmodem", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Fixture f(bareHost());
    // An empty Return must keep this value, which is why the rows "\r" and "Q\r\r" end with
    // Xmodem.
    f.s.PROTOCOL = "Xmodem";
    f.type(c.keys);
    NEWPROTOCOLPREF(f.s);
    EXPECT_EQ(f.s.PROTOCOL, c.protocol);
    // The log line is written on every pass, refused answers included: "ZZ\rQ\rZ\r" logs it three
    // times before Zmodem is set.
    EXPECT_EQ(occurrences(f.log(), "---Selected a PROTOCOL\r\n"), c.passes);
    EXPECT_EQ(occurrences(f.screen(), "Enter your selection: "), c.passes);
    EXPECT_EQ(f.s.KEYPROMPT, "N");
  }
}

TEST(Protocol, HotKeysTakeOneKey) {
  Fixture f(bareHost());
  f.s.HOTKEYS = "Y";
  // No Return is queued: with hot keys on, the single key must be enough, unlike in the date
  // dialogue.
  f.type("Z");
  NEWPROTOCOLPREF(f.s);
  EXPECT_EQ(f.s.PROTOCOL, "Zmodem");
}

TEST(Protocol, ScreenInColourAndTheRedraw) {
  Fixture f(bareHost("1"));
  f.type("Q\r\r");
  NEWPROTOCOLPREF(f.s);
  DefaultColours c;
  const std::string& T = c.T;
  // Each line of the menu starts with the text colour sent twice, and the comparison below is
  // exact, so both must be here.
  auto line = [&](const std::string& x) { return T + T + x + "\r\n"; };
  std::string screen = line(c.B + "Select a file transfer protocol..." + "\r\n") +
                       line(c.P + "G" + T + ") Ymodem-G") + line(c.P + "X" + T + ")modem") +
                       line(c.P + "Y" + T + ")modem Batch") + line(c.P + "Z" + T + ")modem") +
                       line(c.P + "N" + T + ")one <prompt during download>") + T + "\r\n" + T + c.B +
                       "Enter your selection: ";
  // Read in order: the first screen, the echoed Q and its Return, a clear, the same screen again,
  // and the Return that ends it. The clear comes only before the redraw.
  EXPECT_EQ(f.screen(), screen + T + "Q" + T + "\r\n" + T + "\x1b[2J" + screen + T + "\r\n");
}

TEST(Toggles, FlipYesAndNoOnly) {
  // Pairs an operation with the one session field it flips, so a single loop can test them all.
  struct Toggle {
    void (*op)(Session&);
    std::string Session::*field;
  };
  const std::vector<Toggle> toggles = {
      {ASKFORNEWSPREF, &Session::NEWSPREF},     {ASKFORFILEPREF, &Session::FILESPREF},
      {ASKFORBULLETINPREF, &Session::BULLETINPREF}, {ASKFORHOTKEYPREF, &Session::HOTKEYS},
      {ASKEXPERTMODE, &Session::EXPERTMODE},
  };
  for (const auto& t : toggles) {
    Fixture f(bareHost());
    f.s.*t.field = "N";
    t.op(f.s);
    EXPECT_EQ(f.s.*t.field, "Y");
    t.op(f.s);
    EXPECT_EQ(f.s.*t.field, "N");
    // A value that is neither "Y" nor "N" must stay as it is rather than be forced to one of them.
    f.s.*t.field = "X";
    t.op(f.s);
    EXPECT_EQ(f.s.*t.field, "X");
    EXPECT_EQ(f.screen(), "");
  }
}

TEST(Toggles, ColourSwitchesThePaletteAndTheChoices) {
  Fixture f(bareHost("1"));
  DefaultColours c;
  ASKFORCOLORPREF(f.s);
  EXPECT_EQ(f.s.ANSI, "N");
  // The reset goes out once, behind the text colour that was in force.
  EXPECT_EQ(f.screen(), c.T + "\x1b[0m\x1b[37m\x1b[40m");
  // Turning colour off empties these strings as well as setting ANSI to "N".
  for (const std::string* choice : {&f.s.BORDERCOLOR, &f.s.DATECOLOR, &f.s.TEXTCOLOR, &f.s.PROMPTCOLOR,
                                    &f.s.SELECTCOLOR, &f.s.TIMECOLOR, &f.s.ANSIYELLOW})
    EXPECT_EQ(*choice, "");
  ASKFORCOLORPREF(f.s);
  EXPECT_EQ(f.s.ANSI, "Y");
  EXPECT_EQ(f.s.BORDERCOLOR, c.B);
  EXPECT_EQ(f.s.TEXTCOLOR, c.T);
  EXPECT_EQ(f.s.SELECTCOLOR, c.S);
  // The screen text is the same as after the first switch: turning colour back on restores the
  // fields but sends nothing.
  EXPECT_EQ(f.screen(), c.T + "\x1b[0m\x1b[37m\x1b[40m");
}

}  // namespace
}  // namespace volmar
