#include "door/core/leftovers.h"

#include <unistd.h>

#include "common/errors.h"
#include "door/core/paths.h"

namespace volmar {

void removeDownloadFiles(const Session& s) {
  // What the download's own end removes: the leftovers' patterns, and the
  // packet itself unless the session is local (its packet stays for the
  // sysop to take).
  std::vector<std::string> patterns = {"*.ndx", "*.bat", "*.zip", "*.dat", "*.msg", "news", "blt-0.*", "door.id", "*.ext"};
  if (s.COMPORT != "0") patterns.push_back("*.qwk");
  for (const auto& pattern : patterns) {
    std::vector<std::string> found;
    try {
      found = dosGlob(s, s.WORKDIR + pattern);
    } catch (const DoorError&) {
      return;  // no work folder to clean
    }
    for (const auto& path : found) removeFile(path);
  }
}

void removeUnpackedFiles(Session& s) {
  // The door's own shell patterns know only the door's names; a member of
  // any other name would stay and be zipped into the next mail packet.
  for (const std::string& path : s.unpackedFiles) ::unlink(path.c_str());
  s.unpackedFiles.clear();
  forgetResolvedPaths();
}

}  // namespace volmar
