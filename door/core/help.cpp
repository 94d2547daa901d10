// The online help viewer: VOLMAR.HLP page by page. A topic line "K) topic
// ... explanation" shows the key in the prompt colour, the topic in the time
// colour and " ..." in the selection colour; what follows " ..." is left out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/textfile.h"
#include "door/platform/plainfile.h"

namespace volmar {

void ONLINEHELP(Session& s) {
  s.ROUTINE = "ONLINEHELP";
  appendLog(s, "---Reading ONLINE HELP");
  s.LINECOUNT = 0;
  int helpLines = 0;
  // A missing help file is created, empty (never through a link put in
  // its place); one that is there is read as it is.
  std::string path = hostPath(s, s.HOMEDIR + "volmar.hlp", true);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno != EEXIST) throw DoorError(errorFromErrno(errno), "cannot open " + path);
  if (fd >= 0) ::close(fd);
  TextFile help(path);
  for (;;) {
    if (help.atEnd()) {
      if (helpLines == 0) sendLine(s, "There is no help file for VOLMAR on this BBS...");
      NEWLINES(s);
      PAUSE(s);
      return;
    }
    s.OUTLINE = help.readLine() + " ";
    ++helpLines;
    if (helpLines == 1) s.OUTLINE = s.BORDERCOLOR + s.OUTLINE;
    size_t dots = s.OUTLINE.find(" ...");
    if (s.OUTLINE.size() >= 2 && s.OUTLINE[1] == ')' && dots != std::string::npos) {
      std::string line = s.OUTLINE;
      sendText(s, s.PROMPTCOLOR + line.substr(0, 1));
      sendText(s, s.TIMECOLOR + line.substr(1, dots - 1));
      sendLine(s, s.SELECTCOLOR + " ...");
    } else {
      SENDLINE(s);
    }
    ++s.LINECOUNT;
    MOREYN(s);
    if (s.MOREANSWER == "N") return;
  }
}

}  // namespace volmar
