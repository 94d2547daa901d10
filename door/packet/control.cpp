// CONTROL.DAT: the packet's description of the BBS, the caller and the
// conferences, in the line order offline readers expect.
#include "common/mbf.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/packet/workfiles.h"
#include "door/reply/offline_control.h"

namespace volmar {

namespace {
// Beside CONTROL.DAT: what the door understands (DOOR.ID) and the caller's
// subscriptions for a reader's extended mode (TOREADER.EXT).
void writeDoorId(Session& s);
void writeToReader(Session& s);
}  // namespace

void CONTROLDAT(Session& s) {
  s.ROUTINE = "CONTROLDAT";
  DateTime now = s.clock->now();
  std::string time = timeText(now);
  std::string caller = s.USERNAME == s.SYSOPNAME ? "SYSOP" : s.USERNAME;

  std::string out;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  auto empty = [&](int count) {
    for (int i = 0; i < count; ++i) line("");
  };

  line(s.BBSNAME);
  line(s.RECCITY);
  line(s.BBSPHONE);
  line(s.CONTROLSYSOP);
  line(s.INSTALLNUM + "," + s.BBSID);
  line(dateText4(now) + "," + time);
  line(caller);
  empty(3);

  // The count line holds the number of conferences minus one.
  int named = 0;
  for (int k = 1; k <= s.CONFNUM && k <= CONFMAX; ++k)
    if (!s.CONFNAMES[static_cast<size_t>(k)].empty()) ++named;
  line(std::to_string(named - 1));
  for (int k = 1; k <= s.CONFNUM && k <= CONFMAX; ++k) {
    const std::string& name = s.CONFNAMES[static_cast<size_t>(k)];
    if (name.empty()) continue;
    line(std::to_string(k));
    line(name);
  }

  line("WELCOME");
  line("NEWS");
  line("EPILOG");
  empty(2);
  line(caller);
  empty(1);
  line(s.RECCITY);
  empty(2);
  line(s.SECLEVEL);
  empty(1);
  line(s.LASTCALLDATE);
  empty(1);
  line(std::to_string(s.USERSTAT1));
  empty(1);
  line(shortestSingle(s.USERSTAT2));
  line(std::to_string(s.USERSTAT3));
  line(shortestSingle(s.USERSTAT4));
  line(std::to_string(s.USERSTAT5));
  empty(6);
  line(time.substr(0, 5));
  line(dateText2(now));
  line(s.BBSNAME);
  empty(1);

  writeWholeFile(hostPath(s, s.WORKDIR + "control.dat", true), out);
  writeDoorId(s);
  writeToReader(s);
}

namespace {

void writeDoorId(Session& s) {
  // Readers take the first three lines by position and a value from two
  // characters after the "=", so every line is KEY, " = ", VALUE. Both ADD
  // and DROP must be there for a reader to offer them; the control name is
  // where it addresses its control messages.
  std::string out;
  auto line = [&](const std::string& key, const std::string& value) { out += key + " = " + value + "\r\n"; };
  line("DOOR", "VOLMAR");
  line("VERSION", s.VERSION);
  line("SYSTEM", "RBBS");
  line("CONTROLNAME", kControlName);
  line("CONTROLTYPE", "ADD");
  line("CONTROLTYPE", "DROP");
  line("CONTROLTYPE", "RESET");
  writeWholeFile(hostPath(s, s.WORKDIR + "door.id", true), out);
}

void writeToReader(Session& s) {
  // One line per conference CONTROL.DAT lists, with the caller's
  // subscription: "a" for all new mail, "p" for the caller's own mail only,
  // no flag for a conference that is not selected. The caller has no other
  // name here than the one CONTROL.DAT carries, so there is no ALIAS line.
  std::string out;
  for (int k = 1; k <= s.CONFNUM && k <= CONFMAX; ++k) {
    if (s.CONFNAMES[static_cast<size_t>(k)].empty()) continue;
    const std::string& scanType = s.CONFSEL[static_cast<size_t>(k)];
    std::string flags;
    if (scanType == "AY" || scanType == "MS") flags = "p";
    else if (!scanType.empty() && scanType != " ") flags = "a";
    out += "AREA " + std::to_string(k) + (flags.empty() ? "" : " " + flags) + "\r\n";
  }
  writeWholeFile(hostPath(s, s.WORKDIR + "toreader.ext", true), out);
}

}  // namespace

}  // namespace volmar
