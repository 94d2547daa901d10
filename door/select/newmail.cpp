// The new-mail check: for every conference the caller belongs to, how many
// messages arrived since the caller last read there. Reads the host files
// only.
#include "door/core/doorlog.h"
#include "door/core/ops.h"

namespace volmar {

namespace {

// Counts of 10000 or more would overflow the cell.
constexpr int kMaxShown = 9999;

// The stop key: the line first, then the local keyboard; one key per entry.
std::string pollKey(Session& s) {
  if (s.serial->byteAvailable()) return std::string(1, static_cast<char>(s.serial->readByte()));
  int k = s.console->readKey();
  return k < 0 ? std::string() : std::string(1, static_cast<char>(k));
}

// One 26-character cell: the name, a colon, the count ending in column 12.
std::string newMailCell(const Session& s, const std::string& name, int count) {
  std::string text = std::to_string(count);
  int blanks = count < 10 ? 3 : count < 100 ? 2 : count < 1000 ? 1 : 0;
  std::string cell = s.DATECOLOR + name;
  if (name.size() < 7) cell += std::string(7 - name.size(), ' ');
  cell += s.PROMPTCOLOR + ":" + std::string(static_cast<size_t>(blanks), ' ');
  cell += (count != 0 ? s.BORDERCOLOR : s.SELECTCOLOR) + text;
  cell += s.SELECTCOLOR + " new message" + s.SELECTCOLOR + (count == 1 ? "  " : "s ");
  return cell;
}

}  // namespace

void CHECKFORNEWMAIL(Session& s) {
  s.ROUTINE = "CHECKFORNEWMAIL";
  appendLog(s, "---LOOKING for new mail");
  sendText(s, s.BORDERCOLOR + "Looking for new mail on " + s.BBSNAME + "...");
  sendLine(s, s.TEXTCOLOR + "     <press S to stop listing>");
  NEWLINES(s);
  int column = 1;
  s.LINECOUNT = 4;
  s.KEY = "";
  for (int i = 1; i <= s.CONFNUM; ++i) {
    s.KEY = pollKey(s);
    // Stopping still looks at the last entry, which then ends the loop.
    if (s.KEY == "S" || s.KEY == "s") i = s.CONFNUM;
    s.CONFNAME = s.CONFNAMES[static_cast<size_t>(i)];
    if (s.CONFNAME.empty()) continue;
    OPENUSERFILE(s);
    if (s.NOTMEMBER == 1) continue;
    GETHIGHMSGNUM(s);
    s.ROUTINE = "CHECKFORNEWMAIL";
    int count = s.HIGHMSG - s.LASTREAD;
    if (count > kMaxShown) count = kMaxShown;
    sendText(s, newMailCell(s, s.CONFNAME, count));
    if (++column > 3) {
      column = 1;
      NEWLINES(s);
      ++s.LINECOUNT;
    }
    MOREYN(s);
    s.ROUTINE = "CHECKFORNEWMAIL";
    if (s.MOREANSWER == "N") return;
  }
  if (column != 1) s.NEWLINECOUNT = 2;
  NEWLINES(s);
  PAUSE(s);
}

}  // namespace volmar
