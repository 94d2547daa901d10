// The colour menu: each of the six colour choices steps through a cycle of
// seven bright colours, and a second menu switches a choice between its
// bright and its normal form. Works on COLORCODES and the six choices only.
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"

namespace volmar {

namespace {

bool colourOn(const Session& s) { return !s.ANSIYELLOW.empty(); }

// Position 1..6 in COLORCODES for a menu key, 0 for any other key.
int positionOf(const std::string& key) {
  static const std::string keys = "BDGPST";
  if (key.size() != 1) return 0;
  size_t at = keys.find(key[0]);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string& choiceAt(Session& s, int position) {
  switch (position) {
    case 1: return s.BORDERCOLOR;
    case 2: return s.DATECOLOR;
    case 3: return s.TEXTCOLOR;
    case 4: return s.PROMPTCOLOR;
    case 5: return s.SELECTCOLOR;
    default: return s.TIMECOLOR;
  }
}

// One step of the cycle B R C G M W Y (and back to B) for one position. A
// chosen colour is always the bright one; a letter outside the cycle stays.
void stepColour(Session& s, int position) {
  size_t at = static_cast<size_t>(position - 1);
  if (at >= s.COLORCODES.size()) return;
  char next;
  const std::string* bright;
  switch (upperAscii(std::string(1, s.COLORCODES[at]))[0]) {
    case 'B': next = 'R'; bright = &s.ANSIHIRED; break;
    case 'R': next = 'C'; bright = &s.ANSIHICYAN; break;
    case 'C': next = 'G'; bright = &s.ANSIHIGREEN; break;
    case 'G': next = 'M'; bright = &s.ANSIHIMAGENTA; break;
    case 'M': next = 'W'; bright = &s.ANSIHIWHITE; break;
    case 'W': next = 'Y'; bright = &s.ANSIHIYELLOW; break;
    case 'Y': next = 'B'; bright = &s.ANSIHIBLUE; break;
    default: return;
  }
  choiceAt(s, position) = *bright;
  s.COLORCODES[at] = next;
}

void clearOrBlankLine(Session& s) {
  if (colourOn(s))
    CLEARSCREEN(s);
  else
    sendLine(s, " ");
}

std::string selectionKey(Session& s) {
  sendText(s, s.BORDERCOLOR + "Enter your selection <return quits>: ");
  s.KEYPROMPT = "Y";
  GETINPUT(s);
  s.KEYPROMPT = "N";
  return s.INPUT;
}

}  // namespace

void DRAWTHECOLORMENU(Session& s) {
  s.ROUTINE = "DRAWTHECOLORMENU";
  sendLine(s, s.PROMPTCOLOR + "B" + s.TEXTCOLOR + ")order color");
  sendLine(s, s.PROMPTCOLOR + "D" + s.TEXTCOLOR + ")ate color" + s.DATECOLOR + "      [sample]");
  sendLine(s, s.PROMPTCOLOR + "G" + s.TEXTCOLOR + ")eneral text color");
  sendLine(s, s.PROMPTCOLOR + "P" + s.TEXTCOLOR + ")rompt color");
  sendLine(s, s.PROMPTCOLOR + "S" + s.TEXTCOLOR + ")election color" + s.SELECTCOLOR + " [sample]");
  sendLine(s, s.PROMPTCOLOR + "T" + s.TEXTCOLOR + ")ime color" + s.TIMECOLOR + "      [sample]");
}

void COLORCHANGE(Session& s) {
  s.ROUTINE = "COLORCHANGE";
  for (;;) {
    appendLog(s, "---Changed COLOR selections");
    sendLine(s, s.BORDERCOLOR + "Changing menu colors...");
    NEWLINES(s);
    DRAWTHECOLORMENU(s);
    NEWLINES(s);
    sendLine(s, s.PROMPTCOLOR + "H" + s.TEXTCOLOR + ")ighlight toggles for menu colors");
    NEWLINES(s);
    std::string key = selectionKey(s);
    if (key.empty()) return;
    switch (positionOf(key)) {
      case 1: BORDERTEXTCC(s); break;
      case 2: DATETEXTCC(s); break;
      case 3: DEFAULTTEXTCC(s); break;
      case 4: PROMPTTEXTCC(s); break;
      case 5: SELECTIONTEXTCC(s); break;
      case 6: TIMETEXTCC(s); break;
      default:
        if (key == "H") HIGHLIGHTCC(s);
        break;
    }
    clearOrBlankLine(s);
  }
}

void HIGHLIGHTCC(Session& s) {
  s.ROUTINE = "HIGHLIGHTCC";
  for (;;) {
    clearOrBlankLine(s);
    sendLine(s, s.BORDERCOLOR + "Toggle highlighting on menu colors...");
    NEWLINES(s);
    DRAWTHECOLORMENU(s);
    NEWLINES(s);
    std::string key = selectionKey(s);
    if (key.empty()) return;
    int position = positionOf(key);
    if (position > 0 && static_cast<size_t>(position) <= s.COLORCODES.size()) {
      char& letter = s.COLORCODES[static_cast<size_t>(position - 1)];
      // A lower-case letter is the normal colour, an upper-case one the bright.
      std::string one(1, letter);
      letter = static_cast<unsigned char>(letter) >= 'a' ? upperAscii(one)[0] : lowerAscii(one)[0];
    }
    ASSIGNTHECOLORCHOICES(s);
  }
}

void BORDERTEXTCC(Session& s) {
  s.ROUTINE = "BORDERTEXTCC";
  stepColour(s, 1);
}

void DATETEXTCC(Session& s) {
  s.ROUTINE = "DATETEXTCC";
  stepColour(s, 2);
}

void DEFAULTTEXTCC(Session& s) {
  s.ROUTINE = "DEFAULTTEXTCC";
  stepColour(s, 3);
}

void PROMPTTEXTCC(Session& s) {
  s.ROUTINE = "PROMPTTEXTCC";
  stepColour(s, 4);
}

void SELECTIONTEXTCC(Session& s) {
  s.ROUTINE = "SELECTIONTEXTCC";
  stepColour(s, 5);
}

void TIMETEXTCC(Session& s) {
  s.ROUTINE = "TIMETEXTCC";
  stepColour(s, 6);
}

}  // namespace volmar
