/*
 * Opens the configured door log afresh for each line written, can report beforehand why that would
 * fail, and passes commands and text on to the shell and the output routines. The send helpers
 * work by filling the session's OUTLINE or NEWLINECOUNT, which SEND, SENDLINE and NEWLINES then
 * act on, so whatever the field held before is lost.
 */
#include "door/core/doorlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/shellcontext.h"
#include "door/core/textfile.h"
#include "door/platform/plainfile.h"

namespace volmar {

void appendLog(Session& s, const std::string& line) {
  if (s.LOGFILE.empty()) throw DoorError(ERR_BAD_FILE_NAME, "no door log configured");
  std::string path = hostPath(s, s.LOGFILE, true);
  int fd = openPlainFile(path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) throw DoorError(errorFromErrno(errno), "cannot open " + path);
  writeAll(fd, line + "\r\n", path);
  ::close(fd);
}

std::string doorLogProblem(const Session& s) {
  if (s.LOGFILE.empty()) return "the door log (VOLMAR.CFG line 16) is not named";
  std::string path;
  try {
    path = hostPath(s, s.LOGFILE, true);
  } catch (const DoorError& e) {
    return "the door log " + s.LOGFILE + " cannot be opened: " + e.what();
  }
  // Nothing is created here: a start that ends before the session leaves
  // no empty log behind. A log that does not exist yet needs a folder the
  // door may write in.
  int err = 0;
  int fd = -1;
  try {
    // Without O_CREAT, unlike in appendLog, a missing log comes back as ENOENT and leads to the
    // folder check below.
    fd = openPlainFile(path, O_WRONLY | O_APPEND);
  } catch (const NotPlainFileError& e) {
    return "the door log " + s.LOGFILE + " cannot be opened: " + e.what();
  }
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    err = errno;
  } else {
    size_t slash = path.rfind('/');
    // "/volmar.log" gives slash 0 and folder "/", "/door/volmar.log" gives "/door", and a bare
    // name gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    // Creating a file takes write and search permission on its folder, so access is asked for
    // both.
    if (::stat(folder.c_str(), &st) != 0) err = errno;
    else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0) err = errno;
  }
  if (err == 0) return "";
  return "the door log " + s.LOGFILE + " cannot be opened: " + path + ": " + std::strerror(err);
}

int runShell(Session& s, const std::string& commandLine) { return s.shell->run(shellContext(s), commandLine); }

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
