// Before a single reply is entered, the received packet must be unpacked
// and must hold a reply file that names this BBS.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/leftovers.h"
#include "door/core/ops.h"
#include "door/core/textfile.h"
#include "door/transfer/replycheck.h"
#include "door/core/paths.h"
#include "door/platform/zipforms.h"

namespace volmar {

namespace {

// A member name as a caller reads it in a line: quoted, cut to fit.
std::string quoted(const std::string& member) {
  constexpr size_t kWidth = 24;
  return "\"" + (member.size() > kWidth ? member.substr(0, kWidth - 3) + "..." : member) + "\"";
}

// A number of bytes as a caller reads it: whole megabytes or kilobytes
// where they are whole.
std::string sizeText(int64_t bytes) {
  constexpr int64_t kKilo = 1024, kMega = 1024 * 1024;
  if (bytes >= kMega && bytes % kMega == 0) return std::to_string(bytes / kMega) + " MB";
  if (bytes >= kKilo && bytes % kKilo == 0) return std::to_string(bytes / kKilo) + " KB";
  return std::to_string(bytes) + " bytes";
}

// What the caller is told of a refused packet: what was wrong with it, in
// the caller's terms, never the door's folders. A fault on the door's side
// is said to be one; the door log holds the details.
std::string refusalForCaller(const Session& s, const UnzipRefusal& r) {
  using K = UnzipRefusal::Kind;
  switch (r.kind) {
    case K::NotZip: return "Your packet is not a ZIP archive, or it is damaged.";
    case K::Damaged: return "A file in your packet is damaged: " + quoted(r.member);
    case K::FolderName: return "A name in your packet holds a folder or drive: " + quoted(r.member);
    case K::UnusableName: return "A name in your packet is empty, too long or holds control characters.";
    case K::DeviceName: return "A name in your packet is a DOS device name: " + quoted(r.member);
    case K::NotAFile: return "Your packet holds a link or folder, not a file: " + quoted(r.member);
    case K::Encrypted: return "Your packet holds a file with a password: " + quoted(r.member);
    case K::SameName: return "Your packet holds two files of one name: " + quoted(r.member);
    case K::TooManyMembers:
      return "Your packet holds " + std::to_string(r.members) + " files, more than the " +
             std::to_string(s.settings.unzipMaxMembers) + " allowed.";
    case K::TooLarge: return "Your packet unpacks to more than the " + sizeText(s.settings.unzipMaxBytes) + " allowed.";
    case K::OurSide:
    case K::None: break;
  }
  return "This BBS could not unpack your packet: please tell the sysop.";
}

}  // namespace

bool packetHoldsOnlyCommands(const Session& s) {
  bool commands = false;
  for (const std::string& path : s.unpackedFiles) {
    // Unpacked members carry their upper-case DOS names.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".MSG") == 0) return false;
    if (name == "TODOOR.EXT") commands = true;
  }
  return commands;
}

void UNZIPTHEINFILE(Session& s) {
  s.ROUTINE = "UNZIPTHEINFILE";
  CLEARSCREEN(s);
  sendLine(s, "Un-ZIP-ing your uploaded mail...");
  newlines(s);
  const std::string rep = s.WORKDIR + s.BBSID + ".rep";
  const std::string zip = s.WORKDIR + s.BBSID + ".zip";
  removeUnpackedFiles(s);
  s.packetRefusal = UnzipRefusal{};
  runShell(s, "if exist " + rep + " " + "copy " + rep + " " + zip + " > nul");
  bool archived = !dosGlob(s, zip).empty();
  runShell(s, "if exist " + zip + " " + "pkunzip " + zip + " " + s.WORKDIR + " > nul");
  // A refused packet extracts nothing; the search below tells the caller
  // why, and the log keeps the reason for the sysop.
  if (archived && lastUnzipRefusal().kind != UnzipRefusal::Kind::None) {
    s.packetRefusal = lastUnzipRefusal();
    appendLog(s, "---" + upperAscii(s.BBSID) + ".REP refused: " + s.packetRefusal.why);
  }
  runShell(s, "if exist " + s.WORKDIR + "*.zip " + "del " + s.WORKDIR + "*.zip > nul");
}

void FINDTHEINFILE(Session& s) {
  s.ROUTINE = "FINDTHEINFILE";
  // A packet refused whole holds nothing of its own to find (a reply file
  // from before would be taken for it): the caller learns what was wrong
  // with it, which is not that its reply file is missing.
  if (s.packetRefusal.kind != UnzipRefusal::Kind::None) {
    s.PACKETFOUND = 0;
    sendLine(s, "Sorry, bad packet uploaded...");
    sendLine(s, refusalForCaller(s, s.packetRefusal));
    newlines(s);
    PAUSE(s);
    return;
  }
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
