// Fuzz target: unpacking and checking the reply packet. The input is the
// packet a caller uploaded (BBSID.REP in the work folder, a ZIP archive);
// the door copies it, unpacks it through the shell's pkunzip form, looks for
// the reply file and checks its BBS ID.
//
// Beyond the harness's rule: nothing outside the work folder and the door
// log changes, and the work folder holds no link and no folder afterwards.
#include "fuzz/harness.h"
#include "testing/replies.h"

using namespace volmar;

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  const std::string id = f.s.BBSID;
  replies::Reply r;
  const std::string msg = replies::replyFile(id, {r, r});
  writeSeed(folder, "packet", replies::zipArchive({{id + ".MSG", msg}}));
  writeSeed(folder, "packet-extras",
            replies::zipArchive({{id + ".MSG", msg}, {"DOOR.ID", "DOOR = READER\r\n"}, {"001.NDX", std::string(5, '\0')}}));
  writeSeed(folder, "stored", replies::zipArchive({{id + ".MSG", msg, false, true}}));
  writeSeed(folder, "other-bbs", replies::zipArchive({{"OTHER.MSG", replies::replyFile("OTHER", {r})}}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fixture = fuzz::freshSession();
  Fixture& f = *fixture;
  fuzz::onDriveC(f);
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".REP"), fuzz::bytes(data, size));
  auto before = check::snapshot(f.root);
  f.type("\r\r\r\r");  // the pauses after a refused packet
  fuzz::runAsDoor(f.s, [](Session& s) {
    UNZIPTHEINFILE(s);
    FINDTHEINFILE(s);
    if (s.PACKETFOUND == 1) CHECKFORNODEID(s);
  });
  f.s.replyFile.close();
  auto after = check::snapshot(f.root);
  for (const auto& path : check::changedPaths(before, after)) {
    if (path == "door/VOLMAR.LOG") continue;
    if (!check::startsWith(path, "door/TMP/")) fuzz::finding("unpacking changed " + path);
    auto it = after.find(path);
    if (it == after.end()) continue;
    if (path.back() == '/') fuzz::finding("unpacking made the folder " + path);
    if (check::startsWith(it->second, "->")) fuzz::finding("unpacking made the link " + path);
  }
  return 0;
}
