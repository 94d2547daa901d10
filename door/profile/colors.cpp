// The colour palette and the caller's six colour choices.
#include "door/core/ops.h"

namespace volmar {

namespace {
// One letter for each position, in the order of choice() below: border, date, text, prompt,
// selection, time.
const char* kDefaults = "WYyRGY";

// Positions count from 0 here, matching the index into COLORCODES. The pointer leads into the
// session, so writing through it changes the colour in force.
std::string* choice(Session& s, int position) {
  switch (position) {
    case 0: return &s.BORDERCOLOR;
    case 1: return &s.DATECOLOR;
    case 2: return &s.TEXTCOLOR;
    case 3: return &s.PROMPTCOLOR;
    case 4: return &s.SELECTCOLOR;
    default: return &s.TIMECOLOR;
  }
}

// The sequence a colour letter stands for; false for a letter outside the table.
bool letterSequence(const Session& s, char letter, std::string& out) {
  // A normal colour begins with a reset, because otherwise the bold left by an earlier bright
  // sequence would keep it bright. With the palette cleared, a known letter still returns true but
  // gives an empty sequence.
  switch (letter) {
    case 'b': out = s.ANSIRESET + s.ANSIBLUE; return true;
    case 'c': out = s.ANSIRESET + s.ANSICYAN; return true;
    case 'g': out = s.ANSIRESET + s.ANSIGREEN; return true;
    case 'm': out = s.ANSIRESET + s.ANSIMAGENTA; return true;
    case 'r': out = s.ANSIRESET + s.ANSIRED; return true;
    case 'y': out = s.ANSIRESET + s.ANSIYELLOW; return true;
    case 'w': out = s.ANSIRESET + s.ANSIWHITE; return true;
    case 'B': out = s.ANSIHIBLUE; return true;
    case 'C': out = s.ANSIHICYAN; return true;
    case 'G': out = s.ANSIHIGREEN; return true;
    case 'M': out = s.ANSIHIMAGENTA; return true;
    case 'R': out = s.ANSIHIRED; return true;
    case 'Y': out = s.ANSIHIYELLOW; return true;
    case 'W': out = s.ANSIHIWHITE; return true;
    default: return false;
  }
}
}  // namespace

void ANSIINIT(Session& s) {
  s.ROUTINE = "ANSIINIT";
  const std::string esc = "\x1b[";
  s.ANSIRESET = esc + "0m";
  s.ANSIBLINK = esc + "5m";
  s.ANSIBOLD = esc + "1m";
  s.ANSIBLACK = esc + "30m";
  s.ANSIRED = esc + "31m";
  s.ANSIGREEN = esc + "32m";
  s.ANSIYELLOW = esc + "33m";
  s.ANSIBLUE = esc + "34m";
  s.ANSIMAGENTA = esc + "35m";
  s.ANSICYAN = esc + "36m";
  s.ANSIWHITE = esc + "37m";
  // The bright forms are joined from the strings set above, so bold and the plain colours must be
  // assigned first.
  s.ANSIHIRED = s.ANSIBOLD + s.ANSIRED;
  s.ANSIHIGREEN = s.ANSIBOLD + s.ANSIGREEN;
  s.ANSIHIYELLOW = s.ANSIBOLD + s.ANSIYELLOW;
  s.ANSIHIWHITE = s.ANSIBOLD + s.ANSIWHITE;
  s.ANSIHIBLUE = s.ANSIBOLD + s.ANSIBLUE;
  s.ANSIHIMAGENTA = s.ANSIBOLD + s.ANSIMAGENTA;
  s.ANSIHICYAN = s.ANSIBOLD + s.ANSICYAN;
  s.ANSIBGBLACK = esc + "40m";
  s.ANSIBGBLUE = esc + "44m";
  s.ANSIBGCYAN = esc + "46m";
}

void ALLANSIOFF(Session& s) {
  s.ROUTINE = "ALLANSIOFF";
  // A filled ANSIYELLOW serves as the sign that colour is on, so a second call sends nothing more.
  if (!s.ANSIYELLOW.empty()) {
    s.OUTLINE = "\x1b[0m\x1b[37m\x1b[40m";
    SEND(s);
  }
  // Cleared only after SEND, which still puts the text colour in front of the reset. The other
  // five choices keep their sequences until ASSIGNTHECOLORCHOICES runs again.
  s.TEXTCOLOR.clear();
  for (std::string* p : {&s.ANSIRESET, &s.ANSIBLINK, &s.ANSIBOLD, &s.ANSIBLACK, &s.ANSIRED,
                         &s.ANSIGREEN, &s.ANSIYELLOW, &s.ANSIBLUE, &s.ANSIMAGENTA, &s.ANSICYAN,
                         &s.ANSIWHITE, &s.ANSIHIRED, &s.ANSIHIGREEN, &s.ANSIHIYELLOW,
                         &s.ANSIHIWHITE, &s.ANSIHIBLUE, &s.ANSIHIMAGENTA, &s.ANSIHICYAN,
                         &s.ANSIBGBLACK, &s.ANSIBGBLUE, &s.ANSIBGCYAN})
    p->clear();
}

void ASSIGNTHECOLORCHOICES(Session& s) {
  s.ROUTINE = "ASSIGNTHECOLORCHOICES";
  // A profile may hold fewer than six letters; the missing ones count as blanks.
  if (s.COLORCODES.size() < 6) s.COLORCODES.resize(6, ' ');
  // The default is written into COLORCODES itself, so later code sees a real letter: "xK1 BC"
  // becomes "xK1RBC".
  for (int i = 0; i < 6; ++i)
    if (s.COLORCODES[static_cast<size_t>(i)] == ' ') s.COLORCODES[static_cast<size_t>(i)] = kDefaults[i];
  // A letter outside the table leaves its choice with the sequence it already had.
  for (int i = 0; i < 6; ++i) {
    std::string seq;
    if (letterSequence(s, s.COLORCODES[static_cast<size_t>(i)], seq)) *choice(s, i) = seq;
  }
  s.ROUTINE = "ASSIGNTHECOLORCHOICES---END";
}

}  // namespace volmar
