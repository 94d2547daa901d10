// One run of the door: start-up, the main loop, and the two ways out (the
// exit sequence's DoorExit and a failure's DoorError).
#include <sys/stat.h>

#include <exception>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/exit.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/startup.h"
#include "door/platform/plainfile.h"
#include "door/platform/shell.h"

namespace volmar {

namespace {

// The installation settings of the door directory, needed before anything
// else: the drive letters place every other file.
void readInstallation(Session& s) {
  std::string dosPath = s.HOMEDIR + "volmar.ini";
  std::string path;
  try {
    path = hostPath(s, dosPath);
  } catch (const DoorError&) {
    path = dosPath;  // a drive letter before any is known: reported as unreadable
  }
  try {
    s.settings = readSettings(path, s.trustedStartFiles ? Taken::TrustedOnly : Taken::AnyFile);
  } catch (const SettingsError& e) {
    localMessage(s, "\r\nVOLMAR cannot start: " + std::string(e.what()) + "\r\n");
    endBeforeSession(s, kStatusNotStarted);
  }
  s.BBSNAME = s.settings.BBSNAME;
  s.BBSID = s.settings.BBSID;
  s.INSTALLNUM = s.settings.INSTALLNUM;
}

// Whether two host folders are one.
bool sameFolder(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The work folder keeps nothing the door did not make: a link, FIFO or
// device put there (by another account sharing the node folders) or a file
// of another account would otherwise take the door's next write there or
// pass for the door's own. A work folder that is also the door folder or
// the drop file's folder holds the sysop's and the host's files, and is
// left to the clean's patterns.
void clearForeignWorkFiles(Session& s) {
  std::string work, home, drop;
  try {
    work = hostPath(s, s.WORKDIR);
    home = hostPath(s, s.HOMEDIR);
    drop = hostPath(s, s.DORINFOPATH.empty() ? s.HOMEDIR : s.DORINFOPATH);
  } catch (const DoorError&) {
    return;
  }
  if (sameFolder(work, home) || sameFolder(work, drop)) return;
  removeForeignEntries(work);
  forgetResolvedPaths();
}

// A file refused for not being a plain file is named in the door log,
// before the error handler's own line.
void nameRefusedFile(Session& s, const std::exception& e) {
  if (!dynamic_cast<const NotPlainFileError*>(&e)) return;
  try {
    appendLog(s, "---ERROR: " + std::string(e.what()));
  } catch (const std::exception&) {
    // The handler's own line reports the log's failure.
  }
}

void startUpFrom(Session& s, bool& logReady);

// A node's copy another account could have written stops the start, named
// to the sysop (and in the door log once the log is known to take lines).
void startUp(Session& s) {
  s.trustedStartFiles = true;
  bool logReady = false;
  try {
    startUpFrom(s, logReady);
  } catch (const UntrustedFileError& e) {
    localMessage(s, "\r\nVOLMAR cannot start: " + std::string(e.what()) + "\r\n");
    if (logReady) {
      try {
        appendLog(s, "---ERROR: " + std::string(e.what()));
      } catch (const std::exception&) {
        // The message above has said it.
      }
    }
    endBeforeSession(s, kStatusNotStarted);
  }
}

void startUpFrom(Session& s, bool& logReady) {
  for (auto& name : s.CONFNAMES) name.clear();
  for (auto& sel : s.CONFSEL) sel.clear();
  setStartValues(s);
  GETCOMMANDLINE(s);
  readInstallation(s);
  restrictNewFiles(s);
  // The configuration comes before the drop file, so that its DORINFOPATH
  // places the drop file; its rules need the drop file's port and network
  // type, and the port opens last, with the configured address in force.
  readConfigItems(s);
  // Folders the shell cannot work in, and a log that cannot take a line
  // (every later failure is reported through it), are named now, before
  // the caller's line opens, rather than failing silently or as an error of
  // whatever operation comes first.
  for (const std::string& problem : {shellFolderProblem(s.HOMEDIR, s.BULLETINPATH), doorLogProblem(s)}) {
    if (problem.empty()) continue;
    localMessage(s, "\r\nVOLMAR cannot start: " + problem + "\r\n");
    endBeforeSession(s, kStatusNotStarted);
  }
  logReady = true;
  GETDORINFO(s);
  applyConfigRules(s);
  // Known from here on, so that the exit line of a session whose line
  // cannot be used still names the caller.
  s.USERNAME = callerName(s);
  takeNetworkAccount(s);
  moveConsoleOffTheLine(s);
  speakTheLinesCharset(s);
  OPENCOMPORT(s);
  s.ANSI = textValue(s.GRAPHICS) != 0 ? "Y" : "N";
  if (s.ANSI == "Y") ANSIINIT(s);
  else ALLANSIOFF(s);

  DateTime now = s.clock->now();
  appendLog(s, "");
  appendLog(s, s.USERNAME + " entered VOLMAR (tm) DOOR release " + s.VERSION + " at " + timeText(now) + " on " +
                   dateText4(now));
  if (s.networkAccount)
    appendLog(s, "---" + s.USERNAME + " is a network account: limits " + std::to_string(s.MAXPERCONF) +
                     " per conference, " + std::to_string(s.MAXTOTAL) + " per download");

  VOLMARLST(s);
  CLEARTHECONFSEL(s);
  DISPLAYCOPYRIGHT(s);
  // The recall makes the colour choices: the caller's own, or the default
  // scheme when no profile is stored.
  RECALLPROFILE(s);
  DELETETRASHFILES(s);
  runShell(s, "if exist " + s.WORKDIR + "*.qwk del " + s.WORKDIR + "*.qwk");
  clearForeignWorkFiles(s);
}

// A failure inside the error handler or the exit sequence: the door cannot
// report it to the caller or the log any more.
int failedWhileLeaving(Session& s, const std::string& what) {
  try {
    s.console->write("\r\nVOLMAR stopped: " + what + " while leaving the door\r\n");
    s.console->close();
  } catch (...) {
  }
  return kStatusNotStarted;
}

int errorNumberOf(const std::exception& e) {
  if (auto* d = dynamic_cast<const DoorError*>(&e)) return d->number;
  return ERR_DEVICE_IO;
}

}  // namespace

int runDoor(Session& s, const std::string& commandLine) {
  s.COMMANDLINE = commandLine;
  s.exiting = false;
  try {
    try {
      startUp(s);
      MAINLOOP(s);
      EXITDOOR(s);  // the loop only ends inside an operation
    } catch (const std::exception& e) {
      if (s.exiting) return failedWhileLeaving(s, e.what());
      nameRefusedFile(s, e);
      ERRORHANDLER(s, errorNumberOf(e));
    }
  } catch (const DoorExit& done) {
    return done.status;
  } catch (const std::exception& e) {
    return failedWhileLeaving(s, e.what());
  }
  return 0;
}

}  // namespace volmar
