#include <gtest/gtest.h>

#include <csignal>

#include "door/platform/signals.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

SampleOptions plain() {
  SampleOptions o;
  o.graphics = "0";
  return o;
}

TEST(Terminal, TwentyCharactersKeepFifteenUpperCased) {
  Fixture f;
  f.type("abcdefghijklmnopqrst\r");
  GETINPUT(f.s);
  EXPECT_EQ(f.s.INPUT, "ABCDEFGHIJKLMNO");
  // The echo keeps the case as typed, with the text colour sent again before each character and
  // before the line end. The characters p to t, past the limit of 15, are neither stored nor
  // echoed.
  EXPECT_EQ(f.screen(), f.s.TEXTCOLOR + "a" + f.s.TEXTCOLOR + "b" + f.s.TEXTCOLOR + "c" +
                            f.s.TEXTCOLOR + "d" + f.s.TEXTCOLOR + "e" + f.s.TEXTCOLOR + "f" +
                            f.s.TEXTCOLOR + "g" + f.s.TEXTCOLOR + "h" + f.s.TEXTCOLOR + "i" +
                            f.s.TEXTCOLOR + "j" + f.s.TEXTCOLOR + "k" + f.s.TEXTCOLOR + "l" +
                            f.s.TEXTCOLOR + "m" + f.s.TEXTCOLOR + "n" + f.s.TEXTCOLOR + "o" +
                            f.s.TEXTCOLOR + "\r\n");
}

TEST(Terminal, Backspace) {
  // An erase is sent as back, blank, back, and an empty input sends none: in the last case three
  // DELs meet two characters and two erases appear. Its keys are split into two literals because
  // the c would otherwise be read as another hex digit of \x7f.
  struct Case {
    const char* keys;
    const char* input;
    const char* screen;
  } cases[] = {
      {"\b\r", "", "\r\n"},
      {"ab\b\r", "A", "ab\b \b\r\n"},
      {"ab\x7f\x7f\x7f" "c\r", "C", "ab\b \b\b \bc\r\n"},  // DEL from the local keyboard
  };
  for (const auto& c : cases) {
    Fixture f(plain());
    f.type(c.keys);
    GETINPUT(f.s);
    EXPECT_EQ(f.s.INPUT, c.input);
    EXPECT_EQ(f.screen(), c.screen);
  }
}

// A control character the caller types is stored, and shown back in its
// caret form, which a backspace rubs out whole.
TEST(Terminal, ControlCharactersAreEchoedInCaretForm) {
  struct Case {
    const char* keys;
    const char* input;
    const char* echo;
  } cases[] = {
      {"a\x1b[Ab\r", "A\x1b[AB", "a^[[Ab\r\n"},
      {"a\x01\b\r", "A", "a^A\b \b\b \b\r\n"},
      {"\x7f\r", "\x7f", "^?\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echo);
    Fixture f(plain(), true);
    f.serial->type(c.keys);
    GETINPUT(f.s);
    EXPECT_EQ(f.s.INPUT, c.input);
    EXPECT_EQ(f.serial->output, c.echo);
  }
}

TEST(Terminal, LineKeysComeBeforeTheKeyboard) {
  Fixture f(plain(), true);
  f.console->type("k\r");
  f.serial->type("s\r");
  GETINPUT(f.s);
  EXPECT_EQ(f.s.INPUT, "S");
  GETINPUT(f.s);
  EXPECT_EQ(f.s.INPUT, "K");
  // Both the line and the console see what is sent.
  EXPECT_EQ(f.serial->output, "s\r\nk\r\n");
  EXPECT_EQ(f.screen(), "s\r\nk\r\n");
}

TEST(Terminal, HotKeysEndSingleKeyPromptsOnly) {
  Fixture f(plain());
  f.s.HOTKEYS = "Y";
  f.s.KEYPROMPT = "Y";
  // The s alone ends the prompt; x and the return stay on the console and have to be cleared
  // below, or the next prompt would read them first.
  f.type("sx\r");
  GETINPUT(f.s);
  EXPECT_EQ(f.s.INPUT, "S");
  f.s.KEYPROMPT = "N";
  f.console->keys.clear();
  f.type("05-01-93\r");
  GETINPUT(f.s);
  EXPECT_EQ(f.s.INPUT, "05-01-93");
}

TEST(Terminal, IdleLimitCountsFromTheStartOfThePrompt) {
  Fixture f(plain());
  // The exit comes at 10:04:00, only 210 seconds later, because the limit compares minute numbers
  // and not elapsed seconds. The three keys do not start the count again.
  f.clock->t = {1993, 5, 17, 10, 0, 30};
  f.type("abc");  // keys, but never a return
  EXPECT_TRUE(f.runUntilExit(GETINPUT));
  EXPECT_NE(f.log().find("JOHN SMITH exited VOLMAR (tm) DOOR release 1.3 at 10:04:00"), std::string::npos);
}

TEST(Terminal, TimeLimitAcrossMidnight) {
  struct Case {
    int hour, minute, second;
    bool leaves;
  } cases[] = {{0, 7, 59, false}, {0, 8, 0, true}};
  for (const auto& c : cases) {
    Fixture f(plain());
    f.clock->t = {1993, 5, 17, 23, 58, 0};
    f.s.STARTDATE = dateText4(f.clock->t);
    // Minute 1438 plus 10 is 1448, which is 0:08 the next day. The count runs on past midnight, so
    // 0:07:59 is minute 1447, nine minutes used, and the caller stays.
    f.s.STARTMIN = 23 * 60 + 58;
    f.s.MINLEFT = 10;
    f.clock->t = {1993, 5, 18, c.hour, c.minute, c.second};
    f.type("x\r");
    EXPECT_EQ(f.runUntilExit(GETINPUT), c.leaves) << c.minute << ":" << c.second;
    if (!c.leaves) {
      EXPECT_EQ(f.s.NOWMIN, 1440 + 7);
    }
  }
}

// Output the caller holds back keeps the prompt's limits: the time limit
// drops it, a hold as long as the idle limit counts the caller as gone.
TEST(Terminal, HeldOutputKeepsTheTimeAndIdleLimits) {
  using Hold = SerialKit::Hold;
  struct Case {
    int minute, second;  // when the hold is looked at again; it began at 10:00:30
    int minutesLeft;
    Hold verdict;
  } cases[] = {
      {3, 59, 60, Hold::Wait},
      {4, 0, 60, Hold::Gone},  // the minute count advanced by 4, as at a prompt
      {2, 0, 2, Hold::Drop},   // the session began at 10:00 with 2 minutes
      {5, 0, 2, Hold::Drop},
  };
  // In the 10:05 case both limits have passed, and the time limit wins over the idle one.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minute) + ":" + std::to_string(c.second));
    Fixture f(plain(), true);
    f.s.STARTMIN = 600;
    f.s.MINLEFT = c.minutesLeft;
    f.clock->t.minute = 0;
    f.clock->t.second = 30;
    // Marker values: a hold is looked at in the middle of another routine's output, so both fields
    // must come through unchanged.
    f.s.ROUTINE = "READTHEMESSAGES";
    f.s.NOWMIN = 17;
    EXPECT_EQ(heldOutput(f.s, true), Hold::Wait);
    f.clock->t.minute = c.minute;
    f.clock->t.second = c.second;
    EXPECT_EQ(heldOutput(f.s, false), c.verdict);
    // A new hold counts from its own beginning.
    if (c.verdict == Hold::Gone) {
      EXPECT_EQ(heldOutput(f.s, true), Hold::Wait);
    }
    EXPECT_EQ(f.s.ROUTINE, "READTHEMESSAGES") << "an error report still names the operation that sent";
    EXPECT_EQ(f.s.NOWMIN, 17);
  }
  installSignalHandlers();
  clearPendingSignal();
  Fixture f(plain(), true);
  f.s.STARTMIN = 600;
  f.s.MINLEFT = 60;
  std::raise(SIGTERM);
  // A pending signal gives Drop at the very start of a hold, where each case above got Wait.
  EXPECT_EQ(heldOutput(f.s, true), Hold::Drop);
  clearPendingSignal();
}

TEST(Terminal, CarrierLossIsSeenOnlyOnARemoteLine) {
  {
    Fixture f(plain(), true);
    f.serial->carrier = false;
    EXPECT_TRUE(f.runUntilExit(GETINPUT));
    EXPECT_TRUE(f.runUntilExit(TWIRL));
  }
  {
    Fixture f(plain());
    f.serial->carrier = false;  // a local session has no carrier to lose
    f.type("\r");
    EXPECT_FALSE(f.runUntilExit(GETINPUT));
    EXPECT_FALSE(f.runUntilExit(TWIRL));
  }
}

TEST(Terminal, SignalsEndThePromptThroughTheExitSequence) {
  installSignalHandlers();
  clearPendingSignal();
  for (int sig : {SIGHUP, SIGTERM}) {
    Fixture f(plain(), true);
    size_t callers = f.file("rbbs/CALLERS").size();
    // With a return waiting, a prompt that overlooked the signal would end normally and
    // runUntilExit would be false.
    f.type("\r");
    std::raise(sig);
    EXPECT_EQ(pendingSignal(), sig);
    EXPECT_TRUE(f.runUntilExit(GETINPUT));
    EXPECT_NE(f.log().find("exited VOLMAR"), std::string::npos);
    EXPECT_TRUE(f.console->closed);
    // A hang-up is a caller gone from the line: the callers file gets the call.
    EXPECT_EQ(f.file("rbbs/CALLERS").size(), callers + (sig == SIGHUP ? 192u : 0u));
    clearPendingSignal();
  }
}

TEST(Terminal, ClearScreen) {
  {
    Fixture f;
    CLEARSCREEN(f.s);
    EXPECT_EQ(f.screen(), "\x1b[0m\x1b[33m\x1b[2J");
  }
  // A network caller's terminal (a STDIO line) does not home the cursor on
  // a clear by itself; a serial line keeps the clear alone.
  for (const char* device : {kStdioLine, "/dev/ttyS0"}) {
    SCOPED_TRACE(device);
    Fixture f({}, true);
    f.s.settings.comDevices['1'] = device;
    CLEARSCREEN(f.s);
    EXPECT_EQ(f.serial->output, std::string("\x1b[0m\x1b[33m\x1b[2J") + (device == kStdioLine ? "\x1b[H" : ""));
  }
  {
    Fixture f(plain());
    f.s.NEWLINECOUNT = 2;
    CLEARSCREEN(f.s);
    EXPECT_EQ(f.screen(), "\r\n\r\n");
    EXPECT_EQ(f.s.NEWLINECOUNT, 1);
  }
}

TEST(Terminal, MoreAsksAtThePageEnd) {
  struct Case {
    bool colour;
    int lines, pageLines;
    const char* keys;
    const char* answer;
    const char* screen;  // after the text colour, which is empty with colour off
  } cases[] = {
      {false, 22, 23, "", "", ""},
      {false, 23, 23, "n\r", "N", "More: ([Y]/n)? n\r\n"},
      {false, 1, 0, "\r", "", "More: ([Y]/n)? \r\n"},
      {true, 23, 23, "y\r", "Y",
       "\x1b[0m\x1b[33m\x1b[1m\x1b[32mMore: ([Y]/n)? \x1b[0m\x1b[33my\x1b[0m\x1b[33m\r\n\x1b[0m\x1b[33m\x1b[A\x1b[K"},
  };
  // The question comes once LINECOUNT reaches PAGELINES: 22 of 23 passes silently and keeps its
  // count, while 23 asks and starts again at 0. With colour on, the answered question is wiped by
  // moving up a line and erasing it; with colour off it stays.
  for (const auto& c : cases) {
    Fixture f(c.colour ? SampleOptions{} : plain());
    f.s.LINECOUNT = c.lines;
    f.s.PAGELINES = c.pageLines;
    f.type(c.keys);
    MOREYN(f.s);
    EXPECT_EQ(f.s.MOREANSWER, c.answer);
    EXPECT_EQ(f.screen(), c.screen);
    EXPECT_EQ(f.s.LINECOUNT, c.lines < c.pageLines ? c.lines : 0);
  }
}

TEST(Terminal, TwirlCyclesWithColourOnly) {
  Fixture f;
  std::string expected;
  for (const char* c : {"/", "-", "\\", "|", "/"}) {
    // The tail is sent once, after the cursor has stepped back, and then emptied, so the fourth
    // turn has none.
    if (std::string(c) == "\\") f.s.TWIRLTAIL = "\x1b[2C*";
    TWIRL(f.s);
    expected += std::string("\x1b[0m\x1b[33m\x1b[1m\x1b[35m") + c + "\x1b[D" + (std::string(c) == "\\" ? "\x1b[2C*" : "");
  }
  EXPECT_EQ(f.screen(), expected);
  EXPECT_EQ(f.s.TWIRLTAIL, "");

  Fixture off(plain());
  TWIRL(off.s);
  EXPECT_EQ(off.screen(), "");
  EXPECT_EQ(off.s.TWIRLCHAR, "|");
}

TEST(Terminal, PauseWaitsForReturnWithHotKeysOff) {
  Fixture f(plain());
  // With hot keys off the x is echoed, but the pause lasts until the return.
  f.type("x\r");
  PAUSE(f.s);
  EXPECT_EQ(f.screen(), "<press return to continue>x\r\n");
  EXPECT_EQ(f.s.KEYPROMPT, "N");
}

}  // namespace
}  // namespace volmar
