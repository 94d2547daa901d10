#include <gtest/gtest.h>

#include "testing/select_host.h"

namespace volmar {
namespace {

const char* kHeading = "Looking for new mail on VOLMAR TEST BBS...     <press S to stop listing>\r\n\r\n";

// The sample list (1 MAIN, 2 SYSOP, 3 PCTECH, 4 RADIO, 5 PRIVATE, 7 TRADE)
// with the counts the cells are made of.
void writeCounts(Fixture& f) {
  writeHostConference(f, {"MAIN", 12, 0});
  writeHostConference(f, {"SYSOP", 41, 40});
  writeHostConference(f, {"PCTECH", 5, 5});
  writeHostConference(f, {"RADIO", 2, 5});
  writeHostConference(f, {"PRIVATE", 30000, 20000});
  writeHostConference(f, {"TRADE", 1234, 234, false});
}

TEST(NewMail, CellsRowsAndPause) {
  Fixture f(bareHost());
  writeCounts(f);
  // One poll per entry (1 to 7) finds no key; the Return is for the pause.
  usePacedConsole(f)->pace(7, "\r");
  CHECKFORNEWMAIL(f.s);
  // TRADE is not the caller's and number 6 has no conference: neither leaves
  // a gap. Five cells: a full row, an open row, a blank line, the pause.
  EXPECT_EQ(f.screen(), std::string(kHeading) +
                            "MAIN   :  12 new messages "
                            "SYSOP  :   1 new message  "
                            "PCTECH :   0 new messages "
                            "\r\n"
                            "RADIO  :   -3 new messages "  // below 10: three blanks, minus sign and all
                            "PRIVATE:9999 new messages "
                            "\r\n\r\n"
                            "<press return to continue>\r\n");
  EXPECT_EQ(f.log(), "---LOOKING for new mail\r\n");
  EXPECT_EQ(f.s.CONFNAME, "TRADE");
}

TEST(NewMail, ColouredCells) {
  SampleOptions o = bareHost("1");
  o.conferences = {{1, "MAIN"}, {2, "SYSOP"}, {3, "PCTECH"}};
  Fixture f(o);
  writeHostConference(f, {"MAIN", 150, 50});
  writeHostConference(f, {"SYSOP", 3, 3});
  writeHostConference(f, {"PCTECH", 1000, 0});
  usePacedConsole(f)->pace(3, "\r");
  CHECKFORNEWMAIL(f.s);
  DefaultColours c;
  const std::string& T = c.T;
  auto cell = [&](const std::string& name, const std::string& pad, const std::string& countColour,
                  const std::string& count, const std::string& tail) {
    return T + c.D + name + c.P + ":" + pad + countColour + count + c.S + " new message" + c.S + tail;
  };
  // A full row is closed by one line end, then the blank line.
  EXPECT_EQ(f.screen(), T + c.B + "Looking for new mail on VOLMAR TEST BBS..." + T + T + T +
                            "     <press S to stop listing>\r\n" + T + "\r\n" +
                            cell("MAIN   ", " ", c.B, "100", "s ") + cell("SYSOP  ", "   ", c.S, "0", "s ") +
                            cell("PCTECH ", "", c.B, "1000", "s ") + T + "\r\n" + T + "\r\n" + T + c.B +
                            "<press return to continue>" + T + "\r\n");
}

TEST(NewMail, StopKeyJumpsToTheLastEntry) {
  Fixture f(bareHost());
  writeCounts(f);
  writeHostConference(f, {"TRADE", 8, 0});
  PacedConsole* keys = usePacedConsole(f);
  // Polls for entries 1 and 2 find nothing; S arrives at entry 3, which is
  // then skipped for entry 7; the Return is for the pause.
  keys->pace(2, "S\r");
  CHECKFORNEWMAIL(f.s);
  EXPECT_EQ(f.screen(), std::string(kHeading) +
                            "MAIN   :  12 new messages "
                            "SYSOP  :   1 new message  "
                            "TRADE  :   8 new messages "
                            "\r\n\r\n"
                            "<press return to continue>\r\n");
}

TEST(NewMail, StopKeyFromTheLineComesFirst) {
  Fixture f(bareHost(), /*remote=*/true);
  writeCounts(f);  // TRADE, the last entry, is not the caller's
  f.serial->type("S");
  f.console->type("\r");
  CHECKFORNEWMAIL(f.s);
  // The line's S stopped the listing before any cell; the keyboard's Return
  // was left for the pause.
  EXPECT_EQ(f.screen(), std::string(kHeading) + "\r\n<press return to continue>\r\n");
  EXPECT_EQ(f.serial->output, f.screen());
}

TEST(NewMail, NoAtTheMorePromptEndsWithoutThePause) {
  SampleOptions o = bareHost();
  o.pageLines = 5;  // the listing starts its line count at 4
  Fixture f(o);
  writeCounts(f);
  PacedConsole* keys = usePacedConsole(f);
  keys->pace(3, "n\r");
  CHECKFORNEWMAIL(f.s);
  EXPECT_EQ(f.screen(), std::string(kHeading) +
                            "MAIN   :  12 new messages "
                            "SYSOP  :   1 new message  "
                            "PCTECH :   0 new messages "
                            "\r\n"
                            "More: ([Y]/n)? n\r\n");
  EXPECT_EQ(f.s.MOREANSWER, "N");
}

}  // namespace
}  // namespace volmar
