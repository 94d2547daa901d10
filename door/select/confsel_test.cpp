/*
 * Drives the selection dialogue with scripted keys and checks what it leaves behind: the scan type
 * of each entry, SELCOUNT, the screen text and the log. Most tests build a Fixture, adjust its
 * session, queue the keys and run SELCONF, which returns at the empty line ending each script.
 * Tests that pick a conference by name first write the host's member files, because the name check
 * opens them. The listing and the clearing of the table are also tested directly, without keys.
 */
#include <gtest/gtest.h>

#include "door/select/scantype.h"
#include "testing/select_host.h"

namespace volmar {
namespace {

// The sample list: 1 MAIN, 2 SYSOP, 3 PCTECH, 4 RADIO, 5 PRIVATE, 7 TRADE.
const std::vector<std::string> kNamed = {"MAIN", "SYSOP", "PCTECH", "RADIO", "PRIVATE", "TRADE"};

std::string sel(const Session& s, int i) { return s.CONFSEL[static_cast<size_t>(i)]; }

// The search resumes one character after each hit, so overlapping matches would count separately.
// The text searched for must not be empty.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct SelectionCase {
  const char* what;
  // Each \r ends one input. A refused name or an "N" as scan type needs an extra \r for the pause
  // that follows its message.
  std::string keys;
  // Expected scan types of entries 1..7 (entry 6 has no conference).
  std::vector<std::string> confsel;
  int selcount;
};

// In the case "0, 1000 and N", PCTECH is the name, 0 and 1000 are refused without a pause, N takes
// one more \r for its reminder, 25 is accepted and the last \r quits. "SYSOP\r\r\r" is the name,
// an empty scan type that becomes S, and the empty line that quits.
TEST(ConfSel, SelectionDialogue) {
  const std::string none = " ";
  const std::vector<SelectionCase> cases = {
      {"empty line returns", "\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"return selects S", "SYSOP\r\r\r", {" ", "S", " ", " ", " ", " ", " "}, 1},
      {"reselecting replaces and keeps the count", "SYSOP\rA\rSYSOP\rMS\r\r",
       {" ", "MS", " ", " ", " ", " ", " "}, 1},
      {"R on a selected one", "SYSOP\rA\rMAIN\rAY\rSYSOP\rR\r\r", {"AY", " ", " ", " ", " ", " ", " "}, 1},
      {"R on an unselected one", "MAIN\rA\rSYSOP\rR\r\r", {"A", " ", " ", " ", " ", " ", " "}, 1},
      {"counts stored as typed", "SYSOP\r007\rTRADE\r1\rMAIN\r999\r\r", {"999", "007", " ", " ", " ", " ", "1"}, 3},
      {"0, 1000 and N are asked again", "PCTECH\r0\r1000\rN\r\r25\r\r", {" ", " ", "25", " ", " ", " ", " "}, 1},
      {"lower case is upper-cased", "pctech\ray\r\r", {" ", " ", "AY", " ", " ", " ", " "}, 1},
      {"unknown conference", "NOPE\r\r\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"ALLSINCE alone", "ALLSINCE\r\r", {"S", "S", "S", "S", "S", " ", "S"}, 6},
      {"ALLSINCE 999", "ALLSINCE 999\r\r", {"999", "999", "999", "999", "999", " ", "999"}, 6},
      {"ALLSINCE 05", "ALLSINCE 05\r\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"ALLSINCE with two blanks", "ALLSINCE  5\r\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"ALLSINCE 1000", "ALLSINCE 1000\r\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"ALLSINCE 5 and a blank", "ALLSINCE 5 \r\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"ALLSINCEX", "ALLSINCEX\r\r", {" ", " ", " ", " ", " ", " ", " "}, 0},
      {"ALLSINCE over a selection", "SYSOP\rA\rALLSINCE 50\r\r", {"50", "50", "50", "50", "50", " ", "50"}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps selections from carrying over into the next one.
    Fixture f(bareHost());
    writeAllMember(f);
    f.type(c.keys);
    SELCONF(f.s);
    // Entries are numbered from 1 while the expected list starts at 0, hence the i - 1.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(sel(f.s, i), c.confsel[static_cast<size_t>(i - 1)]) << "entry " << i;
    EXPECT_EQ(f.s.SELCOUNT, c.selcount);
    // Guards the rule that the stored count equals a fresh count of the table, whichever path the
    // dialogue took.
    EXPECT_EQ(f.s.SELCOUNT, countSelected(f.s));
    // An empty queue shows that the dialogue asked no fewer questions than the script answers.
    EXPECT_TRUE(f.console->keys.empty()) << "keys left over";
  }
}

TEST(ConfSel, HotKeysDoNotApplyToTheNameOrTheScanType) {
  Fixture f(bareHost());
  writeAllMember(f);
  // If single keys were accepted here, SYSOP would end at its S and 25 at its 2, and the keys
  // after them would answer the wrong questions.
  f.s.HOTKEYS = "Y";
  f.type("SYSOP\rAY\rMAIN\r25\r\r");
  SELCONF(f.s);
  EXPECT_EQ(sel(f.s, 1), "25");
  EXPECT_EQ(sel(f.s, 2), "AY");
  EXPECT_TRUE(f.console->keys.empty());
}

TEST(ConfSel, ScanTypeRemindersAndRefusals) {
  Fixture f(bareHost());
  writeAllMember(f);
  // Comes after writeAllMember so that PRIVATE alone ends up without membership.
  writeHostConference(f, {"PRIVATE", 0, 0, false});
  // The bare \r after NOPE, PRIVATE, N and the name with the escape sequence each answer a pause;
  // the final one quits.
  f.type("NOPE\r\rPRIVATE\r\rSYSOP\rN\r\r5\rPC\x1b[ATECH\r\r\r");
  SELCONF(f.s);
  std::string screen = f.screen();
  EXPECT_NE(screen.find("\r\n<The NOPE conference does not exist>\r\n\r\n<press return to continue>"),
            std::string::npos);
  // A key's escape sequence taken as it came is shown, not acted on.
  EXPECT_NE(screen.find("\r\n<The PC^[[ATECH conference does not exist>\r\n"), std::string::npos);
  EXPECT_NE(screen.find("\r\n<You are not in the PRIVATE conference>\r\n\r\n<press return to continue>"),
            std::string::npos);
  EXPECT_NE(screen.find("N\r\n\r\nDo not enter 'n', enter a nu\xff" "ber between 1 and 999.\r\n\r\n"
                        "<press return to continue>"),
            std::string::npos);
  EXPECT_EQ(sel(f.s, 5), " ");
  EXPECT_EQ(sel(f.s, 2), "5");
  EXPECT_EQ(f.s.SELCOUNT, 1);
  // The heading is logged before the loop starts, so several rounds of the dialogue still leave
  // one line.
  EXPECT_EQ(occurrences(f.log(), "---Selected CONFERENCES\r\n"), 1u);
}

// Compares the whole screen, so a change in spacing or line ends anywhere shows up. Entry 6 has no
// name, so TRADE follows PRIVATE directly and starts the second row. The last line end is the echo
// of the Return that quits.
TEST(ConfSel, FirstScreenWithoutColour) {
  Fixture f(bareHost());
  f.type("\r");
  SELCONF(f.s);
  EXPECT_EQ(f.screen(),
            "Select a conference...\r\n"
            "\r\n"
            "MAIN           SYSOP          PCTECH         RADIO          PRIVATE        \r\n"
            "TRADE          \r\n"
            "\r\n"
            "You have selected 0 conferences.\r\n"
            "\r\n"
            "Total messages available in each conference per download: 500\r\n"
            "Total messages available in all conferences per download: 2000\r\n"
            "\r\n"
            "Select ALLSINCE for new mail SINCE last call.\r\n"
            "Select ALLSINCE n for the last 'n' <1-999> messages.\r\n"
            "\r\n"
            "Enter your selection <return quits>: \r\n");
}

TEST(ConfSel, FirstScreenInColour) {
  Fixture f(bareHost("1"));
  DefaultColours c;
  // Table and count are set by hand and have to agree: the screen prints SELCOUNT as stored, while
  // the dots come from CONFSEL.
  f.s.CONFSEL[2] = "A";
  f.s.SELCOUNT = 1;
  f.type("\r");
  SELCONF(f.s);
  const std::string& T = c.T;
  // These helpers mirror how colour is sent: a full line carries the text colour twice before its
  // content, a piece of text once, and a bare line end once.
  auto line = [&](const std::string& x) { return T + T + x + "\r\n"; };
  auto send = [&](const std::string& x) { return T + x; };
  const std::string nl = T + "\r\n";
  // The fill is written out by hand: SYSOP has 5 letters, so 6 dots reach column 11, and "A" is
  // padded to 4.
  auto cell = [&](const std::string& name, const std::string& fill, const std::string& scan) {
    return send(c.S + name + c.D + fill + c.S + scan);
  };
  std::string expected =
      line(c.B + "Select a conference...") + nl + cell("MAIN", "       ", "    ") +
      cell("SYSOP", "......", "A   ") + cell("PCTECH", "     ", "    ") + cell("RADIO", "      ", "    ") +
      cell("PRIVATE", "    ", "    ") + nl + cell("TRADE", "      ", "    ") + nl + nl +
      line(c.B + "You have selected " + "\x1b[32m" + "1" + c.B + " conference.") + nl +
      line(T + "Total messages available in each conference per download:" + c.D + " 500") +
      line(T + "Total messages available in all conferences per download:" + c.D + " 2000") + nl +
      line(T + "Select" + c.D + " ALLSINCE " + T + "for new mail" + c.D + " SINCE " + T + "last call.") +
      line(T + "Select" + c.D + " ALLSINCE n" + T + " for the last" + c.D + " 'n' " + T + "<1-999> messages.") +
      nl + send(c.B + "Enter your selection <return quits" + c.B + ">: ") + nl;
  EXPECT_EQ(f.screen(), expected);
}

// Zero takes the plural, as two does. The sentence is printed in expert mode too, where the
// listing around it is left out.
TEST(ConfSel, CountWording) {
  for (int count : {0, 1, 2}) {
    Fixture f(bareHost());
    f.s.EXPERTMODE = "Y";
    for (int i = 1; i <= count; ++i) f.s.CONFSEL[static_cast<size_t>(i)] = "A";
    f.s.SELCOUNT = count;
    f.type("\r");
    SELCONF(f.s);
    std::string want = "You have selected " + std::to_string(count) + (count == 1 ? " conference.\r\n" : " conferences.\r\n");
    EXPECT_NE(f.screen().find(want), std::string::npos) << count;
  }
}

TEST(ConfSel, ExpertModeShowsListingAndMenuOnlyOnRequest) {
  Fixture f(bareHost());
  writeAllMember(f);
  f.s.EXPERTMODE = "Y";
  // Neither value may start as "?", which would bring up the listing or the long menu before it is
  // asked for.
  f.s.CONFNAME = "MAIN";
  f.s.SCANANSWER = "S";
  // The first ? asks for the listing, the second, given as scan type, for the long menu; A then
  // answers that menu and the empty line quits.
  f.type("?\rSYSOP\r?\rA\r\r");
  SELCONF(f.s);
  std::string screen = f.screen();
  // Short prompt first, the listing only after "?", then the short prompt again.
  size_t firstPrompt = screen.find("Enter your selection <return quits/? for listing>: ?\r\n");
  size_t listing = screen.find("MAIN           SYSOP");
  ASSERT_NE(firstPrompt, std::string::npos);
  ASSERT_NE(listing, std::string::npos);
  EXPECT_LT(firstPrompt, listing);
  // SYSOP replaces the "?" in CONFNAME, so the round after the selection goes back to the short
  // prompt.
  EXPECT_EQ(occurrences(screen, "MAIN           SYSOP"), 1u);
  EXPECT_NE(screen.find("A, AY, S <default>, MS, n, R\r\n\r\nEnter your selection <? for menu>: ?\r\n"),
            std::string::npos);
  EXPECT_NE(screen.find("A.......All mail in the conference\r\n"
                        "AY......All your mail in the conference\r\n"
                        "S.......Mail since your last mail read <default>\r\n"
                        "MS......Your mail (only) since last mail read\r\n"
                        "n.......Enter the number of messages <1-999> from end\r\n"
                        "R.......Remove this conference from the selection list\r\n"
                        "\r\nEnter your selection: A\r\n"),
            std::string::npos);
  EXPECT_EQ(sel(f.s, 2), "A");
}

// Seven names leave the second row open and ten fill it exactly; both listings must end with one
// blank line. The five-character 00007 is not cut or padded, which makes its cell 16 wide instead
// of 15.
TEST(ConfSel, ListingRows) {
  struct ListingCase {
    int named;
    std::string expected;
  };
  // Cell: name, fill to 11 ("." when selected), scan type padded to 4.
  const std::vector<ListingCase> cases = {
      {7,
       "C1         " "    " "C2.........A   " "C3.........00007" "C4         " "    " "C5         " "    "
       "\r\n"
       "C6         " "    " "C7         " "    "
       "\r\n\r\n"},
      {10,
       "C1         " "    " "C2.........A   " "C3.........00007" "C4         " "    " "C5         " "    "
       "\r\n"
       "C6         " "    " "C7         " "    " "C8         " "    " "C9         " "    " "C10        " "    "
       "\r\n"
       "\r\n"},
  };
  for (const auto& c : cases) {
    Fixture f(bareHost());
    f.s.CONFNAMES = {};
    // Numbers without a conference leave no gap in the listing.
    int number = 0;
    for (int i = 1; i <= c.named; ++i) {
      // The fourth name skips a number: C4 sits at 5, so seven names give CONFNUM 8 and ten give
      // 11.
      number += i == 4 ? 2 : 1;
      f.s.CONFNAMES[static_cast<size_t>(number)] = "C" + std::to_string(i);
    }
    f.s.CONFNUM = number;
    f.s.CONFSEL[2] = "A";
    f.s.CONFSEL[3] = "00007";
    PRINTCONF(f.s);
    EXPECT_EQ(f.screen(), c.expected) << c.named;
    // The open row raises this to 2 for one call. It must be back at 1 in both cases, or the next
    // NEWLINES would send an extra line end.
    EXPECT_EQ(f.s.NEWLINECOUNT, 1);
  }
}

TEST(ConfSel, ClearingEmptiesTheWholeTable) {
  Fixture f(bareHost());
  for (int i = 1; i <= CONFMAX; ++i) f.s.CONFSEL[static_cast<size_t>(i)] = "A";
  f.s.SELCOUNT = 6;
  CLEARTHECONFSEL(f.s);
  // ASSERT stops at the first wrong entry, so a failure is not reported once for each number up to
  // CONFMAX.
  for (int i = 1; i <= CONFMAX; ++i) ASSERT_EQ(sel(f.s, i), " ") << i;
  EXPECT_EQ(f.s.SELCOUNT, 0);
  EXPECT_EQ(f.screen(), "");
}

// The second round replaces A with MS at both numbers. The count is then 2: adding up rounds would
// give more, counting names would give 1.
TEST(ConfSel, NameListedTwiceIsSelectedAtBothNumbers) {
  SampleOptions o = bareHost();
  o.conferences = {{1, "MAIN"}, {2, "SYSOP"}, {3, "SYSOP"}};
  Fixture f(o);
  writeAllMember(f);
  f.type("SYSOP\rA\rSYSOP\rMS\r\r");
  SELCONF(f.s);
  EXPECT_EQ(sel(f.s, 2), "MS");
  EXPECT_EQ(sel(f.s, 3), "MS");
  // The download makes one pass per selected entry.
  EXPECT_EQ(f.s.SELCOUNT, 2);
}

}  // namespace
}  // namespace volmar
