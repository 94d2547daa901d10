// Leaving the door: the one exit sequence every way out ends in, the two
// menu commands that lead there, the host's callers file and the error
// report.
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/exit.h"
#include "door/core/leftovers.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/platform/fdio.h"
#include "door/platform/recordfile.h"
#include "door/platform/signals.h"

namespace volmar {

namespace {
// The exit sequence's wait before the program ends.
constexpr int kExitWaitMs = 1000;

std::string stampLine(Session& s, const char* verb) {
  DateTime now = s.clock->now();
  return s.USERNAME + " " + verb + " VOLMAR (tm) DOOR release " + s.VERSION + " at " + timeText(now) +
         " on " + dateText4(now);
}
}  // namespace

void EXITDOOR(Session& s) {
  s.exiting = true;
  noteExitRunning();
  appendLog(s, stampLine(s, "exited"));
  if (s.ANSI == "Y") ALLANSIOFF(s);
  runShell(s, "if exist " + s.WORKDIR + "*.rep del " + s.WORKDIR + "*.rep");
  // A session that ends in the middle of an upload leaves no member behind.
  removeUnpackedFiles(s);
  // Nor in the middle of a download: the scanned mail is private.
  removeDownloadFiles(s);
  // The carrier is asked about before the port is closed: a closed port
  // reports no carrier loss, and the callers-file records depend on it. A
  // hang-up signal counts as the carrier gone.
  bool lost = s.serial->carrierLost() || pendingSignal() == SIGHUP;
  // A server ends the program of a connection that closed with SIGTERM and
  // closes its terminal around the same moment, in either order: a session
  // ended by SIGTERM gives the line the second the exit waits anyway to show
  // the hang-up, so the records do not depend on which came first.
  long waitedMs = 0;
  if (!lost && s.COMPORT != "0" && pendingSignal() == SIGTERM) {
    const auto began = std::chrono::steady_clock::now();
    s.serial->discardUntilQuiet(kExitWaitMs, kExitWaitMs);
    lost = s.serial->carrierLost() || pendingSignal() == SIGHUP;
    waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  }
  s.serial->close();
  if (s.COMPORT != "0" && upperAscii(trimRight(s.CALLERSFILE)) != "NOLOG" && lost) APPENDCALLERSFILE(s);
  s.flagsFile.close();
  s.console->close();
  s.clock->sleepMs(static_cast<int>(std::max<long>(0, kExitWaitMs - waitedMs)));
  throw DoorExit{0};
}

void RETURN2BBS(Session& s) {
  s.ROUTINE = "RETURN2BBS";
  CLEARSCREEN(s);
  DELETETRASHFILES(s);
  sendLine(s, "Returning to " + s.BBSNAME + "...");
  NEWLINES(s);
  sendLine(s, "Please be patient...");
  ALLANSIOFF(s);
  sendLine(s, "");
  EXITDOOR(s);
}

void GOODBYE(Session& s) {
  s.ROUTINE = "GOODBYE";
  if (s.DCFLAG != "DC=Y") return;
  sendLine(s, s.ANSIBLINK + s.ANSIBOLD + s.ANSIWHITE + "SLAM!" + s.ANSIRESET + s.ANSIWHITE);
  DELETETRASHFILES(s);
  s.serial->setDTR(false);
  EXITDOOR(s);
}

void APPENDCALLERSFILE(Session& s) {
  s.ROUTINE = "APPENDCALLERSFILE";
  DateTime now = s.clock->now();
  // The hour stays in 24-hour form; only the AM/PM mark follows it.
  std::string t = timeText(now).substr(0, 5);
  std::string ap = now.hour >= 12 ? " PM " : " AM ";
  std::string logoff = padRight(std::string(5, ' ') + "Logged off at " + t + ap, 64);
  std::string login = s.FIRSTNAME + " " + s.LASTNAME + " on at " + dateText2(now) + ", " + t + ap + "from " +
                      s.CITY + " " + s.BAUDLINE + " " + "{" + s.FIRSTNAME + " " + s.LASTNAME + "/}";
  login = padRight(login, 128);  // a longer text is cut to the two records
  RecordFile f;
  std::string path = hostPath(s, s.CALLERSFILE, true);
  f.open(path, 64);
  // Other nodes append to the same file: the whole file stays locked from
  // counting its records until the session's records are written, and the
  // three go in as one write, so no two sessions get the same place and no
  // session's records are parted.
  f.lockRecords(1, 0);
  // Three records after the last whole one: the logoff text, then the
  // second half of the login text, then its first half.
  int n = f.recordCount();
  std::string records = logoff + login.substr(64, 64) + login.substr(0, 64);
  if (::lseek(f.fd(), static_cast<off_t>(n) * 64, SEEK_SET) < 0 ||
      !writeAllFd(f.fd(), records.data(), records.size()))
    throw DoorError(errorFromErrno(errno), "cannot write " + path);
  f.close();
}

void ERRORHANDLER(Session& s, int errorNumber) {
  s.exiting = true;
  sendText(s, "Error:" + strNumber(errorNumber));
  sendText(s, " in VOLMAR Subroutine: ");
  sendLine(s, "\"" + s.ROUTINE + "\"");
  appendLog(s, "+++Error:" + strNumber(errorNumber) + " in VOLMAR Subroutine: \"" + s.ROUTINE + "\"");
  EXITDOOR(s);
}

}  // namespace volmar
