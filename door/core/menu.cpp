// The main menu and the command loop. The menu's box and line characters
// are single code page 437 bytes.
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"

namespace volmar {

namespace {
// Code page 437 block and line characters.
constexpr char kShade = '\xB0';      // light shade
constexpr char kBlock = '\xDB';      // full block
constexpr char kUpperHalf = '\xDF';  // upper half block
constexpr char kLowerHalf = '\xDC';  // lower half block
const std::string kDownLeft = "\xBF";   // corner: left and down
const std::string kCross = "\xC5";      // cross
const std::string kUpLeft = "\xD9";     // corner: left and up
const std::string kDownTee = "\xC2";    // tee: left, right and down

// A count of zero or less gives an empty string; cast straight to size_t, a negative one would
// become a huge length.
std::string rep(char c, int n) { return std::string(static_cast<size_t>(n > 0 ? n : 0), c); }
std::string blanks(int n) { return rep(' ', n); }
std::string hline(int n) { return rep('\xC4', n); }
}  // namespace

// Each round shows the menu or the short prompt, reads one command into LASTCMD and runs it from
// COMMAND. LASTCMD lives on into the next round, where a "?" brings the full menu even in expert
// mode. The loop has no way out of its own: an operation that leaves the door throws, and runDoor
// catches it.
void MAINLOOP(Session& s) {
  for (;;) {
    s.ROUTINE = "MAINLOOP";
    s.ATHIGHMSG = 0;
    s.MAILFOUND = 0;
    CLEARSCREEN(s);
    bool fullMenu = s.EXPERTMODE == "N" || s.LASTCMD == "?";
    if (fullMenu) {
      WRITEMAINMENU(s);
      s.OUTLINE = blanks(18);
    }
    // In expert mode OUTLINE still holds what the screen clearing sent, and
    // the prompt carries it again.
    s.OUTLINE = s.BORDERCOLOR + s.OUTLINE + "Enter your selection";
    if (s.EXPERTMODE == "Y" && s.LASTCMD != "?") s.OUTLINE += " <? for menu>";
    s.OUTLINE += ": ";
    SEND(s);
    // KEYPROMPT is on for this one read and off again before the command runs, so the command's
    // own reads do not find it set.
    s.KEYPROMPT = "Y";
    GETINPUT(s);
    s.LASTCMD = s.INPUT;
    CLEARSCREEN(s);
    s.KEYPROMPT = "N";
    s.COMMAND = s.LASTCMD;
    DISPATCHCOMMAND(s);
  }
}

void WRITEMAINMENU(Session& s) {
  s.ROUTINE = "WRITEMAINMENU";
  GETTIMENOW(s);
  // The nine blanks in front guarantee the four characters cut below: 7 becomes three blanks and a
  // 7.
  std::string left = blanks(9) + strNumber(s.STARTMIN + s.MINLEFT - s.NOWMIN);
  std::string minutes = left.substr(left.size() - 4);
  std::string shown = (s.USERNAME == s.SYSOPNAME ? s.DORSYSOPFIRST + " " + s.DORSYSOPLAST : s.USERNAME) + blanks(99);
  // w is the inner width of the box. The 24 is the fixed text of the title row: one blank, 13 for
  // " VOLMAR (tm) " and 10 for "Mail Door ". With NINE CHAR and 1.3, w is 9 + 3 + 1 + 24 = 37.
  int w = static_cast<int>((s.BBSNAME + s.VERSION + " ").size()) + 24;
  const std::string i6 = blanks(6), i18 = blanks(18), i34 = blanks(34);
  const std::string &bold = s.ANSIBOLD, &white = s.ANSIWHITE, &cyan = s.ANSICYAN, &black = s.ANSIBLACK,
                    &bgBlue = s.ANSIBGBLUE, &bgCyan = s.ANSIBGCYAN, &bgBlack = s.ANSIBGBLACK;

  // The title box.
  sendLine(s, bold + white + i6 + rep(kShade, w + 8));
  sendLine(s, i6 + bold + white + rep(kShade, 2) + cyan + bgBlue + kBlock + rep(kUpperHalf, w) + kBlock + bgBlack +
                  white + rep(kShade, 4));
  sendLine(s, i6 + bold + white + rep(kShade, 2) + cyan + kBlock + white + bgBlue + " " + white +
                  upperAscii(s.BBSNAME) + white + " VOLMAR (tm) " + white + "Mail Door " + s.VERSION + " " + cyan +
                  kBlock + bgCyan + "  " + bold + white + bgBlack + rep(kShade, 2));
  sendLine(s, i6 + bold + white + rep(kShade, 2) + cyan + kBlock + bgBlue + rep(kLowerHalf, w) + cyan + bgBlack +
                  kBlock + bgCyan + "  " + bold + white + bgBlack + rep(kShade, 2));
  // This row has no side blocks, so its text fills w + 2 columns: 7 for the label, w - 19 for the
  // name, 4 for the minutes and 10 for the rest. At w = 37 the name gets 18. w is at least 25, so
  // the cut length stays positive.
  sendLine(s, i6 + bold + white + rep(kShade, 4) + black + bgCyan + " User: " +
                  shown.substr(0, static_cast<size_t>(w - 19)) + minutes + " min left " + white + bgBlack +
                  rep(kShade, 2));
  sendLine(s, i6 + bold + white + rep(kShade, w + 8));
  NEWLINES(s);

  // The commands: the left-hand ones fill 28 columns, so every right-hand
  // one starts in column 35.
  const std::string &pc = s.PROMPTCOLOR, &tx = s.TEXTCOLOR, &sel = s.SELECTCOLOR;
  sendLine(s, i6 + pc + "L" + tx + ")ook for new mail" + blanks(10) + pc + "B" + tx + ")ulletins included? [" + sel +
                  s.BULLETINPREF + tx + "]" + kDownLeft);
  // The line characters tie the three settings on the right to the date. With one-letter settings
  // the corner, cross and corner stand in column 59, and the eight characters on the next row
  // underline the date. Their tee, in column 65, meets the corner that ends the Set Date row, so a
  // change in any of these widths breaks the drawing.
  sendLine(s, i6 + pc + "S" + tx + ")elect conferences" + blanks(9) + pc + "N" + tx + ")ews file included? [" + sel +
                  s.NEWSPREF + tx + "]" + kCross + hline(2) + s.TIMECOLOR + s.SINCEDATE);
  sendLine(s, i6 + pc + "E" + tx + ")rase all selections" + blanks(7) + pc + "F" + tx + ")ile list included? [" +
                  sel + s.FILESPREF + tx + "]" + kUpLeft + "  " + hline(3) + kDownTee + hline(4));
  sendLine(s, i6 + pc + "P" + tx + ")rofile" + blanks(20) + pc + "*" + tx + ") Set Date" + hline(19) + kUpLeft);
  sendLine(s, i6 + pc + "X" + tx + ")pert mode on/off" + blanks(10) + pc + "T" + tx + ")ransfer protocol?  [" + sel +
                  s.PROTOCOL + tx + "]");
  sendLine(s, i6 + pc + "A" + tx + ")ll pointers reset" + blanks(9) + pc + pc + "C" + tx + ")olor menus?        [" +
                  sel + s.ANSI + tx + "]");
  sendLine(s, i6 + pc + "H" + tx + ")elp" + blanks(23) + pc + "M" + tx + ")odify colors!      [" + sel + s.COLORCODES +
                  tx + "]");
  // Both labels are equally wide, which keeps the bracket in line with the rows above. Any value
  // but "Y" shows as COLD.
  sendLine(s, i34 + pc + "K" + tx +
                  (s.HOTKEYS == "Y" ? ")eys?               [" + sel + "HOT" : ")eys                [" + sel + "COLD") +
                  tx + "]");
  sendLine(s, i6 + pc + "D" + tx + ")ownload Mail Packet");
  // One clock reading serves both date and time, so they cannot disagree around midnight.
  DateTime now = s.clock->now();
  sendLine(s, i6 + pc + "U" + tx + ")pload Mail Packet" + blanks(9) + "Date: " + s.DATECOLOR + dateText2(now) + "  " +
                  tx + "Time: " + s.TIMECOLOR + timeText(now));
  NEWLINES(s);

  if (s.DCFLAG == "DC=Y") sendLine(s, pc + i18 + "V" + tx + ")OLMAR mode (download and goodbye)");
  sendLine(s, i18 + pc + "R" + tx + ")eturn to " + s.BBSNAME);
  if (s.DCFLAG == "DC=Y") sendLine(s, i18 + pc + "G" + tx + ")oodbye (logoff)");
  NEWLINES(s);
}

// Only single capitals and "*" match, so INPUT has to arrive in upper case. A matched command
// returns at once and keeps the keys typed ahead for its own prompts; everything else, "?"
// included, falls through to the flush.
void DISPATCHCOMMAND(Session& s) {
  const std::string& c = s.COMMAND;
  if (c.size() == 1) {
    switch (c[0]) {
      case 'A': ALLPOINTERSRESET(s); return;
      case 'B': ASKFORBULLETINPREF(s); return;
      case 'C': ASKFORCOLORPREF(s); return;
      case 'D': DOWNLOAD(s); return;
      case 'E': CLEARTHECONFSEL(s); return;
      case 'F': ASKFORFILEPREF(s); return;
      case 'G': GOODBYE(s); return;
      case 'H': ONLINEHELP(s); return;
      // DCFLAG is not looked at here for V or G; GOODBYE itself returns without output when the
      // flag is off.
      case 'V': DOWNLOAD(s); GOODBYE(s); return;
      case 'K': ASKFORHOTKEYPREF(s); return;
      case 'L': CHECKFORNEWMAIL(s); return;
      case 'M': COLORCHANGE(s); return;
      case 'N': ASKFORNEWSPREF(s); return;
      case 'P': PROFILE(s); return;
      case 'R': RETURN2BBS(s); return;
      case 'S': SELCONF(s); return;
      case 'T': NEWPROTOCOLPREF(s); return;
      case 'U': UPLOAD(s); return;
      case 'X': ASKEXPERTMODE(s); return;
      case '*': SETDATE(s); return;
      default: break;
    }
  }
  // Not a command: drop keys typed ahead so they do not run further commands.
  s.serial->flushInput();
  // The console has no flush call here, so its keys are read off one by one, at most fifteen.
  for (int i = 0; i < 15; ++i) s.console->readKey();
}

}  // namespace volmar
