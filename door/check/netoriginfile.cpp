/*
 * Looks up the network origin file from the door's configuration, tests access first and whole
 * records second, and reports at most one finding per door folder.
 */
#include "door/check/netoriginfile.h"

#include <sys/stat.h>

#include "door/check/access.h"
#include "door/check/fingerprintfile.h"
#include "door/host/netorigins.h"

namespace volmar::installcheck {

void checkNetOriginFile(CheckRun& run, const std::string& doorFolder) {
  Session s;
  if (!readDoorConfiguration(s, doorFolder) || s.settings.networkAccounts.empty()) return;
  const std::string path = netOriginFilePath(s);
  const std::string where = path + " (messages the network accounts brought in)";
  std::string why = whyNotWritable(path);
  // A file not made yet passes when it could be written; asking whether it can be read would
  // wrongly report it as missing.
  if (why.empty() && kindOf(path) == Kind::File) why = whyNotReadable(path);
  if (!why.empty()) {
    run.report.error(where, why + ": without it a network account's downloads carry back what it brought in",
                     "let the door's user read and write it, or its folder");
    return;
  }
  struct stat st {};
  // An empty file leaves remainder 0 and passes; one record plus 5 bytes leaves 5 and draws the
  // warning.
  if (kindOf(path) == Kind::File && ::stat(path.c_str(), &st) == 0 && st.st_size % kNetOriginRecord != 0)
    run.report.warning(where, "it ends inside a record (a node ended while writing it)",
                       "nothing is lost: the next upload of a network account writes over the cut record");
}

}  // namespace volmar::installcheck
