// Fuzz target: a whole reply-packet upload in a local session. The input
// describes the archive a caller uploaded (BBSID.REP in the work folder),
// member by member, so that the fuzzer works on what the door checks (names
// as raw bytes, methods, links, sizes that lie) rather than on ZIP framing
// alone. Members are separated by the byte 0x1E; each starts with a flags
// byte, then its name up to the byte 0x1F, then its bytes:
//   flags 0x01  stored with the external attributes of a symbolic link
//         0x02  stored instead of deflated
//         0x04  its bytes follow the BBS's identification block, a reply
//               file the door can find and check
//         0x08  the headers' uncompressed size lies (the next flags bit
//               0x10 chooses 0 or 1 MiB; the bytes are kept)
// An input whose first byte is 'P' and second 'K' is taken as the archive
// itself. The door unpacks it, looks for and checks the reply file, enters
// the replies and cleans up, as the U command does.
//
// Beyond the harness's rule: only the work folder, the door log, the host's
// message and user files and the door's profile file change; the work folder
// holds no link and no folder at any point checked, and nothing at all once
// the upload is over: no member of the packet stays for a later caller.
#include <cstring>

#include "fuzz/harness.h"
#include "testing/replies.h"

using namespace volmar;

namespace {

struct Lie {
  std::string name;
  uint32_t size = 0;
};

// The archive an input describes, and the members whose sizes are to lie.
std::string archiveOf(const std::string& input, const std::string& bbsId) {
  if (input.size() >= 2 && input[0] == 'P' && input[1] == 'K') return input;
  std::vector<replies::Member> members;
  std::vector<Lie> lies;
  size_t start = 0;
  while (start < input.size() && members.size() < 64) {
    size_t end = input.find('\x1e', start);
    if (end == std::string::npos) end = input.size();
    const std::string part = input.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const auto flags = static_cast<unsigned char>(part[0]);
    size_t nameEnd = part.find('\x1f', 1);
    if (nameEnd == std::string::npos) nameEnd = part.size();
    replies::Member m;
    m.name = part.substr(1, nameEnd - 1);
    m.name = m.name.substr(0, m.name.find('\0'));  // a name ends at its first NUL
    m.bytes = nameEnd < part.size() ? part.substr(nameEnd + 1) : "";
    m.symlink = flags & 0x01;
    m.store = flags & 0x02;
    if (flags & 0x04) m.bytes = replies::pad(bbsId, 128) + m.bytes;
    if (flags & 0x08) lies.push_back({m.name, flags & 0x10 ? 1u << 20 : 0u});
    members.push_back(std::move(m));
  }
  std::string zip = replies::zipArchive(members);
  // The uncompressed size stands in the central directory (offset 24 of an
  // entry) and in the local header (offset 22) of each member.
  auto u16 = [&](size_t at) { return at + 2 <= zip.size() ? static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8 : 0; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
  auto put32 = [&](size_t at, uint32_t v) {
    if (at + 4 > zip.size()) return;
    for (int i = 0; i < 4; ++i) zip[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (lies.empty() || eocd == std::string::npos) return zip;
  size_t at = u32(eocd + 16);
  for (int n = u16(eocd + 10); n > 0 && at + 46 <= zip.size() && zip.compare(at, 4, "PK\x01\x02") == 0; --n) {
    const std::string name = zip.substr(at + 46, u16(at + 28));
    for (const auto& lie : lies) {
      if (lie.name != name) continue;
      put32(at + 24, lie.size);
      put32(u32(at + 42) + 22, lie.size);
    }
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return zip;
}

bool mayChange(const std::string& path) {
  // The log, the profile, the fingerprints of entered replies, the work
  // folder and the host's message and user files.
  return path == "door/VOLMAR.LOG" || path == "door/VOLMAR.PRO" || path == "door/VOLMARFP.DAT" ||
         check::startsWith(path, "door/TMP/") ||
         check::startsWith(path, "rbbs/msgs/") || check::startsWith(path, "rbbs/users/");
}

}  // namespace

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  const std::string id = f.s.BBSID;
  replies::Reply r;
  const std::string msg = replies::replyFile(id, {r, r});
  const std::string replyPart = msg.substr(128);
  auto member = [](unsigned char flags, const std::string& name, const std::string& bytes) {
    return std::string(1, static_cast<char>(flags)) + name + "\x1f" + bytes;
  };
  writeSeed(folder, "packet", member(0x04, id + ".MSG", replyPart));
  writeSeed(folder, "packet-extras", member(0x04, id + ".MSG", replyPart) + "\x1e" +
                                         member(0, "DOOR.ID", "DOOR = READER\r\n") + "\x1e" +
                                         member(0, "NOTE.TXT", "left for the next caller?"));
  writeSeed(folder, "stored-lying", member(0x04 | 0x02 | 0x08 | 0x10, id + ".MSG", replyPart));
  writeSeed(folder, "link-and-path", member(0x01, "LINK.MSG", "/etc/passwd") + "\x1e" +
                                         member(0, "../UP.MSG", "x") + "\x1e" + member(0x04, id + ".msg", replyPart));
  writeSeed(folder, "other-bbs", replies::zipArchive({{"OTHER.MSG", replies::replyFile("OTHER", {r})}}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fixture = fuzz::freshSession();
  Fixture& f = *fixture;
  fuzz::onDriveC(f);
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".REP"), archiveOf(fuzz::bytes(data, size), f.s.BBSID));
  auto before = check::snapshot(f.root);
  f.type("\r\r\r\r");  // the pauses after a refused packet
  fuzz::runAsDoor(f.s, [](Session& s) { UPLOAD(s); });
  f.s.replyFile.close();
  f.s.msgFile.close();
  auto after = check::snapshot(f.root);
  for (const auto& path : check::changedPaths(before, after)) {
    if (!mayChange(path)) fuzz::finding("the upload changed " + path);
    if (check::startsWith(path, "door/TMP/") && after.count(path) && path != "door/TMP/")
      fuzz::finding("the upload left " + path + " in the work folder");
  }
  return 0;
}
