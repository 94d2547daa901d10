/*
 * Feeds small help files to ONLINEHELP and compares the exact bytes on the screen, with colour on
 * and off. Keys are typed in before the call, because the viewer stops for a Return at the end of
 * the file and for an answer at each full page.
 */
#include <gtest/gtest.h>

#include "testing/fixture.h"

namespace volmar {
namespace {

const std::string ESC = "\x1b[";

void writeHelp(Fixture& f, const std::string& text) { writeFile(f.path("door/VOLMAR.HLP"), text); }

TEST(OnlineHelp, TopicLinesAreSplitIntoColours) {
  Fixture f;
  writeHelp(f, "A) Title line ... stays whole\r\nS) Select conferences ... pick them\r\nplain line\r\n");
  f.type("\r");
  ONLINEHELP(f.s);
  const std::string T = ESC + "0m" + ESC + "33m", BORDER = ESC + "1m" + ESC + "37m", PC = ESC + "1m" + ESC + "31m",
                    TIME = ESC + "1m" + ESC + "33m", SEL = ESC + "1m" + ESC + "32m";
  EXPECT_EQ(f.screen(),
            // The first line carries the border colour in front, so its ")" is
            // not the second character and it goes out whole.
            T + T + BORDER + "A) Title line ... stays whole \r\n" +
                // "S", ") Select conferences", " ..."; the rest is left out.
                T + PC + "S" + T + TIME + ") Select conferences" + T + T + SEL + " ...\r\n" +
                T + T + "plain line \r\n" +
                T + "\r\n" + T + BORDER + "<press return to continue>" + T + "\r\n");
  EXPECT_EQ(f.log(), "---Reading ONLINE HELP\r\n");
}

// With no colour codes in front, the ")" of the first line is its second character and the line is
// split. The other line has its ")" further in and no " ...", so it goes out whole.
TEST(OnlineHelp, WithColourOffTheFirstLineIsSplitToo) {
  SampleOptions o;
  o.graphics = "0";
  Fixture f(o);
  writeHelp(f, "H) Help ... for VOLMAR\r\nno dots) here\r\n");
  f.type("\r");
  ONLINEHELP(f.s);
  EXPECT_EQ(f.screen(), "H) Help ...\r\nno dots) here \r\n\r\n<press return to continue>\r\n");
}

// A missing file is created empty before it is read, so both cases must show the same message and
// leave a file behind.
TEST(OnlineHelp, MissingOrEmptyFile) {
  for (bool missing : {true, false}) {
    SampleOptions o;
    o.graphics = "0";
    Fixture f(o);
    if (missing) std::remove(f.path("door/VOLMAR.HLP").c_str());
    else writeHelp(f, "");
    f.type("\r");
    ONLINEHELP(f.s);
    EXPECT_EQ(f.screen(), "There is no help file for VOLMAR on this BBS...\r\n\r\n<press return to continue>\r\n");
    EXPECT_TRUE(fileExists(f.path("door/VOLMAR.HLP")));
  }
}

TEST(OnlineHelp, PagesAndStopsOnNo) {
  SampleOptions o;
  o.graphics = "0";
  Fixture f(o);
  f.s.PAGELINES = 2;
  writeHelp(f, "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
  // Return accepts the default Y after "two" and n stops the viewer after "four", so "five" is not
  // shown and the last Return is not needed.
  f.type("\rn\r");
  ONLINEHELP(f.s);
  EXPECT_EQ(f.screen(),
            "one \r\ntwo \r\nMore: ([Y]/n)? \r\nthree \r\nfour \r\nMore: ([Y]/n)? n\r\n");
}

}  // namespace
}  // namespace volmar
