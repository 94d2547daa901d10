// Before a single reply is entered, the received packet must be unpacked
// and must hold a reply file that names this BBS.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/errors.h"
#include "door/core/ops.h"
#include "door/core/textfile.h"
#include "door/transfer/replycheck.h"
#include "door/platform/dospath.h"
#include "door/platform/zipforms.h"

namespace volmar {

void removeUnpackedFiles(Session& s) {
  // The door's own shell patterns know only the door's names; a member of
  // any other name would stay and be zipped into the next mail packet.
  for (const std::string& path : s.unpackedFiles) ::unlink(path.c_str());
  s.unpackedFiles.clear();
  forgetResolvedPaths();
}

void UNZIPTHEINFILE(Session& s) {
  s.ROUTINE = "UNZIPTHEINFILE";
  CLEARSCREEN(s);
  sendLine(s, "Un-ZIP-ing your uploaded mail...");
  newlines(s);
  const std::string rep = s.WORKDIR + s.BBSID + ".rep";
  const std::string zip = s.WORKDIR + s.BBSID + ".zip";
  removeUnpackedFiles(s);
  runShell(s, "if exist " + rep + " " + "copy " + rep + " " + zip + " > nul");
  bool archived = !dosGlob(s, zip).empty();
  runShell(s, "if exist " + zip + " " + "pkunzip " + zip + " " + s.WORKDIR + " > nul");
  // A refused packet extracts nothing, so the search below reports it; the
  // log keeps the reason for the sysop.
  if (archived && !lastUnzipRefusal().empty())
    appendLog(s, "---" + upperAscii(s.BBSID) + ".REP refused: " + lastUnzipRefusal());
  runShell(s, "if exist " + s.WORKDIR + "*.zip " + "del " + s.WORKDIR + "*.zip > nul");
}

void FINDTHEINFILE(Session& s) {
  s.ROUTINE = "FINDTHEINFILE";
  const std::string listing = s.WORKDIR + "volmar.inf";
  runShell(s, "dir " + s.WORKDIR + "*.* > " + listing);
  s.PACKETFOUND = 0;
  std::string text = readWholeFile(hostPath(s, listing));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Name and extension stand in separate columns of the listing, so the
    // reply file's line holds the ID and " MSG " apart.
    if (line.find(s.BBSID) != std::string::npos && line.find(" MSG ") != std::string::npos)
      s.PACKETFOUND = 1;
    start = end + 1;
  }
  runShell(s, "if exist " + s.WORKDIR + "*.inf del " + s.WORKDIR + "*.inf");
  if (s.PACKETFOUND == 1) return;
  appendLog(s, "---" + upperAscii(s.BBSID) + ".MSG not found in packet");
  sendLine(s, "Sorry, bad packet uploaded...");
  sendLine(s, upperAscii(s.BBSID) + ".MSG not found in packet...");
  newlines(s);
  PAUSE(s);
}

void CHECKFORNODEID(Session& s) {
  s.ROUTINE = "CHECKFORNODEID";
  s.WRONGPACKET = 0;
  std::string header;
  bool whole = false;
  try {
    s.replyFile.open(hostPath(s, s.WORKDIR + s.BBSID + ".msg"), 128, false, true);
    // A reply file shorter than its identification block is no reply file.
    whole = s.replyFile.length() >= 128;
    header = s.replyFile.read(1);
  } catch (const DoorError& e) {
    // The search accepts a longer name holding the ID; without the exact
    // file there is nothing to import, which is a wrong packet too.
    if (e.number != ERR_FILE_NOT_FOUND) throw;
  }
  if (!whole || header.compare(0, s.BBSID.size(), s.BBSID) != 0) {
    appendLog(s, "---WRONG .REP packet found");
    sendLine(s, "Error: .REP packet does not contain");
    sendLine(s, "       a node ID for this bbs!!");
    newlines(s);
    PAUSE(s);
    s.WRONGPACKET = 1;
  }
  s.replyFile.close();
}

}  // namespace volmar
