// Conference selection: which conferences go into the next mail packet and
// how each one is scanned. The result is the CONFSEL column of the
// conference table and the count SELCOUNT, which the download driver trusts
// to be the number of selected entries.
#include <cctype>

#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/select/scantype.h"

namespace volmar {

namespace {

// True when the full listing and its help lines are due: on each pass while EXPERTMODE is "N",
// otherwise only while CONFNAME still holds the "?" typed on the pass before. SELCONF therefore
// has to leave that input in CONFNAME.
bool expertListing(const Session& s) { return s.EXPERTMODE == "N" || s.CONFNAME == "?"; }

size_t at(int i) { return static_cast<size_t>(i); }

// A count typed after "ALLSINCE": one blank, then 1 to 999 written without a
// leading zero. Anything else is no count.
bool allSinceCount(const std::string& rest, std::string& digits) {
  // The length test comes first so that digits[0] below exists. " 5" yields "5"; " 05", " 1000"
  // and "  5" are refused. A refusal may already have overwritten digits, so the caller must not
  // use it then.
  if (rest.size() < 2 || rest[0] != ' ') return false;
  digits = rest.substr(1);
  if (digits[0] == '0' || digits.size() > 3) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Decides whether DLPREF may leave its loop with this answer. R passes although it selects
// nothing, because SELCONF turns it into the unselected mark. Numbers are judged by value: 007
// passes as 7 and keeps its zeros, while 0 and 1000 fail.
bool acceptedScanType(const std::string& t) {
  if (t == "S" || t == "A" || t == "R" || t == "MS" || t == "AY") return true;
  double v = textValue(t);
  return v >= 1 && v <= 999;
}

// A single blank means unselected; an empty string would be counted as selected. Entries are
// numbered from 1.
int countSelected(const Session& s) {
  int n = 0;
  for (int i = 1; i <= s.CONFNUM && i <= CONFMAX; ++i)
    if (s.CONFSEL[at(i)] != " ") ++n;
  return n;
}

void CLEARTHECONFSEL(Session& s) {
  s.ROUTINE = "CLEARTHECONFSEL";
  // Runs to CONFMAX, not CONFNUM, so entries past the current list hold the blank mark too.
  for (int i = 1; i <= CONFMAX; ++i) s.CONFSEL[at(i)] = " ";
  s.SELCOUNT = 0;
}

void SELCONF(Session& s) {
  s.ROUTINE = "SELCONF";
  appendLog(s, "---Selected CONFERENCES");
  for (;;) {
    // The routines called further down put their own names in ROUTINE, so each pass sets it again.
    s.ROUTINE = "SELCONF";
    sendLine(s, s.BORDERCOLOR + "Select a conference...");
    NEWLINES(s);
    if (expertListing(s)) PRINTCONF(s);
    sendLine(s, s.BORDERCOLOR + "You have selected " + s.ANSIGREEN + std::to_string(s.SELCOUNT) +
                    s.BORDERCOLOR + " conference" + (s.SELCOUNT == 1 ? "." : "s."));
    NEWLINES(s);
    if (expertListing(s)) {
      // strNumber supplies the blank between the colon and the number.
      sendLine(s, s.TEXTCOLOR + "Total messages available in each conference per download:" +
                      s.DATECOLOR + strNumber(s.MAXPERCONF));
      sendLine(s, s.TEXTCOLOR + "Total messages available in all conferences per download:" +
                      s.DATECOLOR + strNumber(s.MAXTOTAL));
      NEWLINES(s);
      sendLine(s, s.TEXTCOLOR + "Select" + s.DATECOLOR + " ALLSINCE " + s.TEXTCOLOR + "for new mail" +
                      s.DATECOLOR + " SINCE " + s.TEXTCOLOR + "last call.");
      sendLine(s, s.TEXTCOLOR + "Select" + s.DATECOLOR + " ALLSINCE n" + s.TEXTCOLOR + " for the last" +
                      s.DATECOLOR + " 'n' " + s.TEXTCOLOR + "<1-999> messages.");
      NEWLINES(s);
    }
    sendText(s, s.BORDERCOLOR + "Enter your selection <return quits" + s.BORDERCOLOR +
                    (expertListing(s) ? ">: " : "/? for listing>: "));
    GETINPUT(s);
    s.CONFNAME = s.INPUT;
    // An empty line is the one way out of the loop. Testing it here also guarantees a first
    // character for the '?' test below.
    if (s.CONFNAME.empty()) return;
    // Only the first eight characters are compared, so ALLSINCEX lands here too and leaves the
    // table unchanged. A shorter input just fails to match.
    if (s.CONFNAME.compare(0, 8, "ALLSINCE") == 0) {
      ALLSINCE(s);
      CLEARSCREEN(s);
      continue;
    }
    if (s.CONFNAME[0] == '?') {
      CLEARSCREEN(s);
      continue;
    }
    BADNAMECHECK(s);
    if (s.NOSUCHCONF == 1 || s.NOTMEMBER == 1) continue;
    REDUNDATNCHECK(s);
    DLPREF(s);
    // Removal is a selection with the unselected mark, so the loop below serves both cases and R
    // on an unselected conference changes nothing.
    if (s.SCANANSWER == "R") s.SCANANSWER = " ";
    for (int i = 1; i <= s.CONFNUM; ++i)
      if (s.CONFNAMES[at(i)] == s.CONFNAME) s.CONFSEL[at(i)] = s.SCANANSWER;
    // A name listed twice is selected at both numbers, and the download makes
    // one pass per selected entry: count entries, not names.
    s.SELCOUNT = countSelected(s);
  }
}

void PRINTCONF(Session& s) {
  s.ROUTINE = "PRINTCONF";
  int cells = 0;
  for (int i = 1; i <= s.CONFNUM; ++i) {
    const std::string& name = s.CONFNAMES[at(i)];
    if (name.empty()) continue;
    const std::string& scan = s.CONFSEL[at(i)];
    // The subtraction is unsigned and would wrap for a name over 11 characters, hence the test.
    // MAIN gets 7 fill characters; with the 4 for the scan type a cell is 15 wide.
    size_t fill = name.size() < 11 ? 11 - name.size() : 0;
    // A scan type typed with leading zeros may be longer than four
    // characters: it is shown as stored, without padding.
    size_t pad = scan.size() < 4 ? 4 - scan.size() : 0;
    sendText(s, s.SELECTCOLOR + name + s.DATECOLOR + std::string(fill, scan != " " ? '.' : ' ') +
                    s.SELECTCOLOR + scan + std::string(pad, ' '));
    if (++cells % 5 == 0) NEWLINES(s);
  }
  // An open row needs one line end to close it and one for the blank line. A full row was closed
  // in the loop and needs only the second.
  if (cells % 5 != 0) s.NEWLINECOUNT = 2;
  NEWLINES(s);
}

void DLPREF(Session& s) {
  s.ROUTINE = "DLPREF";
  for (;;) {
    CLEARSCREEN(s);
    sendLine(s, s.BORDERCOLOR + "Message scan type for " + s.TEXTCOLOR + s.CONFNAME + s.BORDERCOLOR +
                    " conference...");
    NEWLINES(s);
    // A "?" left in SCANANSWER by the previous pass brings up the long menu once, even in expert
    // mode.
    bool shortMenu = s.EXPERTMODE == "Y" && s.SCANANSWER != "?";
    if (shortMenu) {
      sendLine(s, "A, AY, S <default>, MS, n, R");
    } else {
      auto item = [&](const std::string& key, const std::string& text) {
        sendLine(s, s.DATECOLOR + key + s.ANSIWHITE + std::string(8 - key.size(), '.') + s.SELECTCOLOR + text);
      };
      item("A", "All mail in the conference");
      item("AY", "All your mail in the conference");
      item("S", "Mail since your last mail read " + s.PROMPTCOLOR + "<default>");
      item("MS", "Your mail (only) since last mail read");
      item("n", "Enter the number of messages <1-999> from end");
      item("R", "Remove this conference from the selection list");
    }
    NEWLINES(s);
    sendText(s, s.BORDERCOLOR + "Enter your selection" +
                    (shortMenu ? s.BORDERCOLOR + " <? for menu>" : std::string()) + s.BORDERCOLOR + ": ");
    GETINPUT(s);
    s.SCANANSWER = s.INPUT;
    if (s.SCANANSWER == "?") continue;
    if (s.SCANANSWER.empty()) s.SCANANSWER = "S";
    // The reminder does not settle the answer: "N" then fails acceptedScanType and the question is
    // put again.
    if (s.SCANANSWER == "N") USERENTEREDNNN(s);
    if (acceptedScanType(s.SCANANSWER)) {
      CLEARSCREEN(s);
      return;
    }
  }
}

// The literal is split after \xff because the b and e that follow are hex digits and would be read
// as part of the escape.
void USERENTEREDNNN(Session& s) {
  s.ROUTINE = "USERENTEREDNNN";
  NEWLINES(s);
  // Byte 255 shows as a blank in code page 437.
  sendLine(s, "Do not enter 'n', enter a nu\xff" "ber between 1 and 999.");
  NEWLINES(s);
  PAUSE(s);
}

void BADNAMECHECK(Session& s) {
  s.ROUTINE = "BADNAMECHECK";
  s.NOSUCHCONF = 1;
  s.NOTMEMBER = 0;
  for (int i = 1; i <= s.CONFNUM; ++i)
    if (s.CONFNAMES[at(i)] == s.CONFNAME) s.NOSUCHCONF = 0;
  // Only a name from the conference list reaches the host file names.
  if (s.NOSUCHCONF == 0) {
    OPENUSERFILE(s);
    s.ROUTINE = "BADNAMECHECK";
    if (s.NOTMEMBER == 0) return;
  }
  NEWLINES(s);
  // Text that matched no list entry is printed through caretForm, so control characters in it are
  // shown and not sent raw.
  if (s.NOSUCHCONF == 1)
    sendLine(s, "<The " + caretForm(s.CONFNAME) + " conference does not exist>");
  else
    sendLine(s, "<You are not in the " + s.CONFNAME + " conference>");
  NEWLINES(s);
  PAUSE(s);
  CLEARSCREEN(s);
}

// Has to run before SELCONF stores the new scan type, or a first selection would look like a
// repeated one.
void REDUNDATNCHECK(Session& s) {
  s.ROUTINE = "REDUNDATNCHECK";
  s.ALREADYSEL = 0;
  for (int i = 1; i <= s.CONFNUM; ++i)
    if (s.CONFNAMES[at(i)] == s.CONFNAME && s.CONFSEL[at(i)] != " ") s.ALREADYSEL = 1;
}

void ALLSINCE(Session& s) {
  s.ROUTINE = "ALLSINCE";
  std::string value = "S";
  // substr(8) throws on a shorter string, so callers must have checked the ALLSINCE prefix, as
  // SELCONF does. The bare word keeps the value "S".
  if (s.CONFNAME != "ALLSINCE" && !allSinceCount(s.CONFNAME.substr(8), value)) return;
  // Numbers without a name stay blank; otherwise SELCOUNT would include entries that have no
  // conference.
  for (int i = 1; i <= s.CONFNUM; ++i)
    if (!s.CONFNAMES[at(i)].empty()) s.CONFSEL[at(i)] = value;
  s.SELCOUNT = countSelected(s);
}

}  // namespace volmar
