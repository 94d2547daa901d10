#include "door/core/doorlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/core/errors.h"
#include "door/core/ops.h"
#include "door/core/textfile.h"
#include "door/platform/dospath.h"

namespace volmar {

void appendLog(Session& s, const std::string& line) {
  if (s.LOGFILE.empty()) throw DoorError(ERR_BAD_FILE_NAME, "no door log configured");
  std::string path = hostPath(s, s.LOGFILE, true);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) throw DoorError(errorFromErrno(errno), "cannot open " + path);
  writeAll(fd, line + "\r\n", path);
  ::close(fd);
}

void runShell(Session& s, const std::string& commandLine) { s.shell->run(s, commandLine); }

void sendText(Session& s, const std::string& text) {
  s.OUTLINE = text;
  SEND(s);
}

void sendLine(Session& s, const std::string& text) {
  s.OUTLINE = text;
  SENDLINE(s);
}

void newlines(Session& s, int count) {
  s.NEWLINECOUNT = count;
  NEWLINES(s);
}

}  // namespace volmar
