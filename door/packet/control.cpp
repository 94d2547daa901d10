// CONTROL.DAT: the packet's description of the BBS, the caller and the
// conferences, in the line order offline readers expect.
#include "common/mbf.h"
#include "door/core/ops.h"
#include "door/packet/workfiles.h"
#include "door/platform/dospath.h"

namespace volmar {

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
}

}  // namespace volmar
