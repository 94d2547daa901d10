/*
 * Warns when the folder for the copies of the header chains cannot be used, which costs speed
 * only, as scans then walk the headers themselves. A configuration that cannot be read ends the
 * check silently.
 */
#include "door/check/headerindexfolder.h"

#include "door/check/access.h"
#include "door/check/fingerprintfile.h"
#include "door/host/headerchain.h"

namespace volmar::installcheck {

void checkHeaderIndexFolder(CheckRun& run, const std::string& doorFolder) {
  Session s;
  if (!readDoorConfiguration(s, doorFolder)) return;
  // Changes only the wording: the advice to remove HEADERINDEX makes sense only where it is set.
  const bool named = !s.settings.headerIndexFolder.empty();
  // Where the door puts the main conference's copy, as the door finds it.
  std::string folder = folderOf(rememberedChainPath(s, s.MSGPATH + s.MAINMSGFILE));
  const std::string why = whyNotFolder(folder, /*write=*/true);
  if (why.empty()) return;
  run.report.warning(folder + (named ? " (HEADERINDEX, " : " (") + "the copies of the message files' header chains)",
                     why + ": every scan walks each message file's headers from the first",
                     named ? "make the folder and let the door's user write it, or remove HEADERINDEX"
                           : "let the door's user write the profile file's folder, or name another with HEADERINDEX");
}

}  // namespace volmar::installcheck
