/*
 * Reads the door's own configuration to learn where its fingerprint file lies, then reports what
 * keeps the door from using that file. Each step relies on the one before: first the path, then
 * access to it, then its bytes. Trouble with access or reading is an error, damaged contents are a
 * warning, and a file that does not exist yet passes without a word.
 */
#include "door/check/fingerprintfile.h"

#include <memory>

#include "common/errors.h"
#include "door/check/access.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/startup.h"
#include "door/core/textfile.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/reply/fingerprints.h"
#include "door/reply/repeats.h"

namespace volmar::installcheck {

bool readDoorConfiguration(Session& s, const std::string& doorFolder) {
  s.console = std::make_unique<ScriptedConsole>();
  s.clock = std::make_unique<SystemClock>();
  std::string dir = doorFolder;
  // "door" becomes "door/", while a name already ending in either kind of slash stays as it is.
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  s.COMMANDLINE = "0 " + dir;
  // When a step throws, s stays filled only in part, so a caller that gets false must not use it.
  try {
    GETCOMMANDLINE(s);
    s.settings = readSettings(hostPath(s, s.HOMEDIR + "volmar.ini"));
    readConfigItems(s);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// Where the door folder's door keeps its fingerprints; "" when its
// configuration does not say.
std::string fingerprintPath(const std::string& doorFolder) {
  Session s;
  return readDoorConfiguration(s, doorFolder) ? fingerprintFilePath(s) : "";
}

}  // namespace

void checkFingerprintFile(CheckRun& run, const std::string& doorFolder) {
  const std::string path = fingerprintPath(doorFolder);
  if (path.empty()) return;
  const std::string where = path + " (fingerprints of the replies entered)";
  const std::string without = "without it repeated replies are looked for among each conference's last " +
                              std::to_string(kRecentMessages) + " messages only";
  // Readability is asked only of a file that exists, as a missing one is no fault. The reason it
  // cannot be written comes first and hides the other.
  std::string why = whyNotWritable(path);
  if (why.empty() && kindOf(path) == Kind::File) why = whyNotReadable(path);
  if (!why.empty()) {
    run.report.error(where, why + ": " + without, "let the door's user read and write it, or its folder");
    return;
  }
  if (kindOf(path) != Kind::File) return;  // made at the first upload
  std::string bytes;
  try {
    // The read can still fail after the access checks, and then gives the same kind of error.
    bytes = readWholeFile(path);
  } catch (const DoorError& e) {
    run.report.error(where, std::string(e.what()) + ": " + without, "let the door's user read and write it");
    return;
  }
  long damaged = 0;
  const std::string problem = fingerprintFileProblem(bytes, &damaged);
  const std::string todo = "nothing is lost: the door starts it again empty at the next upload (or delete it)";
  if (!problem.empty())
    run.report.warning(where, "it " + problem + ", so the fingerprints it held count for nothing", todo);
  else if (damaged > 0)
    run.report.warning(where,
                       std::to_string(damaged) + " of its fingerprints " +
                           (damaged == 1 ? "is damaged and counts" : "are damaged and count") + " for nothing",
                       "nothing is lost: new replies take their places");
}

}  // namespace volmar::installcheck
