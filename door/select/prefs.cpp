// The caller's standing choices: the scan date for new files, news and
// bulletins, the transfer protocol, and the yes/no switches.
#include <cctype>

#include "door/core/doorlog.h"
#include "door/core/ops.h"

namespace volmar {

namespace {

// The bounds are compared as text. That equals numeric order only because both sides are exactly
// two digits, so "09" sorts below "12". The size test comes first so that both index reads stay
// inside the string, and the casts keep isdigit defined for bytes above 127.
bool twoDigitsIn(const std::string& pair, const char* low, const char* high) {
  return pair.size() == 2 && std::isdigit(static_cast<unsigned char>(pair[0])) &&
         std::isdigit(static_cast<unsigned char>(pair[1])) && pair >= low && pair <= high;
}

// The second test must stay an else: as two separate ifs, "N" would become "Y" and at once "N"
// again.
void toggle(std::string& flag) {
  if (flag == "N") flag = "Y";
  else if (flag == "Y") flag = "N";
}

}  // namespace

// CONFNAME names the main conference before OPENUSERFILE runs, and its earlier value is not put
// back here.
void SETDATE(Session& s) {
  s.ROUTINE = "SETDATE";
  s.CONFNAME = "MAIN";
  OPENUSERFILE(s);
  s.ROUTINE = "SETDATE";
  std::string today = dateText2(s.clock->now());
  // Brings "05-17-93" to "051793", the form of a typed answer, so that the default passes through
  // the same checks.
  today = today.substr(0, 2) + today.substr(3, 2) + today.substr(6, 2);
  for (;;) {
    CLEARSCREEN(s);
    sendLine(s, s.BORDERCOLOR + "Scan for new files, news, and/or bulletins on/after:" + s.CRLF);
    sendLine(s, s.PROMPTCOLOR + "S" + s.TEXTCOLOR + ")ince last call");
    sendLine(s, "MMDDYY <" + s.DATECOLOR + "default=today's date" + s.TEXTCOLOR + ">");
    NEWLINES(s);
    sendText(s, s.BORDERCOLOR + "Enter your selection: ");
    GETINPUT(s);
    std::string answer = s.INPUT;
    bool sinceLastCall = answer == "S";
    if (answer.empty()) answer = today;
    if (sinceLastCall) {
      const std::string& d = s.LASTCALLDATE;
      // "05-10-93" becomes "051093". The size tests matter because substr throws when its start
      // lies past the end; a short or blank date instead yields pieces that fail the check below.
      answer = d.substr(0, 2) + (d.size() > 3 ? d.substr(3, 2) : "") + (d.size() > 6 ? d.substr(6, 2) : "");
    }
    // Characters after the sixth are ignored. Each pair must be two digits
    // in range; the day is not checked against the month.
    std::string month = answer.substr(0, 2);
    std::string day = answer.size() > 2 ? answer.substr(2, 2) : "";
    std::string year = answer.size() > 4 ? answer.substr(4, 2) : "";
    if (!twoDigitsIn(month, "01", "12") || !twoDigitsIn(day, "01", "31") || !twoDigitsIn(year, "00", "99"))
      continue;
    s.SCANDATE = month + "-" + day + "-" + year;
    // SCANDATE holds a real date in both cases; only SINCEDATE carries the words for a
    // since-last-call choice.
    s.SINCEDATE = sinceLastCall ? "SINCE LC" : s.SCANDATE;
    return;
  }
}

void NEWPROTOCOLPREF(Session& s) {
  s.ROUTINE = "NEWPROTOCOLPREF";
  for (;;) {
    // Logged on each pass before the answer is known, so "Q" and then Return leaves two entries.
    appendLog(s, "---Selected a PROTOCOL");
    std::string remembered = s.PROTOCOL;
    sendLine(s, s.BORDERCOLOR + "Select a file transfer protocol..." + s.CRLF);
    sendLine(s, s.PROMPTCOLOR + "G" + s.TEXTCOLOR + ") Ymodem-G");
    sendLine(s, s.PROMPTCOLOR + "X" + s.TEXTCOLOR + ")modem");
    sendLine(s, s.PROMPTCOLOR + "Y" + s.TEXTCOLOR + ")modem Batch");
    sendLine(s, s.PROMPTCOLOR + "Z" + s.TEXTCOLOR + ")modem");
    sendLine(s, s.PROMPTCOLOR + "N" + s.TEXTCOLOR + ")one <prompt during download>");
    NEWLINES(s);
    sendText(s, s.BORDERCOLOR + "Enter your selection: ");
    s.KEYPROMPT = "Y";
    GETINPUT(s);
    // Reset before the answer is examined, so that no way out leaves KEYPROMPT at "Y".
    s.KEYPROMPT = "N";
    const std::string& a = s.INPUT;
    // Return alone keeps the current protocol, unlike "N", which stores "None".
    if (a.empty()) return;
    if (a == "G") s.PROTOCOL = "Ymodem-G";
    else if (a == "X") s.PROTOCOL = "Xmodem";
    else if (a == "Y") s.PROTOCOL = "Ymodem";
    else if (a == "Z") s.PROTOCOL = "Zmodem";
    else if (a == "N") s.PROTOCOL = "None";
    else {
      CLEARSCREEN(s);
      s.PROTOCOL = remembered;
      continue;
    }
    return;
  }
}

// Asks nothing: the call itself flips the stored value.
void ASKFORNEWSPREF(Session& s) {
  s.ROUTINE = "ASKFORNEWSPREF";
  toggle(s.NEWSPREF);
}

void ASKFORFILEPREF(Session& s) {
  s.ROUTINE = "ASKFORFILEPREF";
  toggle(s.FILESPREF);
}

void ASKFORBULLETINPREF(Session& s) {
  s.ROUTINE = "ASKFORBULLETINPREF";
  toggle(s.BULLETINPREF);
}

void ASKFORHOTKEYPREF(Session& s) {
  s.ROUTINE = "ASKFORHOTKEYPREF";
  toggle(s.HOTKEYS);
}

void ASKEXPERTMODE(Session& s) {
  s.ROUTINE = "ASKEXPERTMODE";
  toggle(s.EXPERTMODE);
}

void ASKFORCOLORPREF(Session& s) {
  s.ROUTINE = "ASKFORCOLORPREF";
  if (s.ANSI == "Y") {
    s.ANSI = "N";
    ALLANSIOFF(s);
  } else if (s.ANSI == "N") {
    s.ANSI = "Y";
    ANSIINIT(s);
  }
  // Runs after the switch so that the choices follow the new setting; for an ANSI value other than
  // "Y" or "N" it still runs.
  ASSIGNTHECOLORCHOICES(s);
}

}  // namespace volmar
