// Fuzz target: the start-up readers. The input holds four files separated
// by the byte 0x1E: the drop file DORINFO0.DEF, the configuration file
// VOLMAR.CFG, the conference list VOLMAR.LST and the installation settings
// volmar.ini. The whole door runs on them from a session as the program
// begins it: start-up, then a caller who presses Enter at the banner and R
// at the menu.
//
// The configuration's path items and the settings' drive letters are the
// sysop's own, trusted settings and may name any place. The harness's fence
// on the door's resolver keeps a run inside its temporary installation
// whatever the door made of the files (a path outside fails as a missing
// folder does), on drive C (always the installation) or any other drive.
// What the door opens without the resolver is settled first, by the door's
// own reader of the settings: an input is not run when they name a console
// file, a port on the fuzzer's own terminal or a transfer program of their
// own (which would run). The four files are taken as the input gives them.
#include "door/core/settings.h"
#include "fuzz/harness.h"

using namespace volmar;

namespace {

// Writes the input's settings with drive C set to the installation, and says
// whether the door may run on them: read by the door's own reader, they must
// keep drive C the installation and name no console file, no port on the
// fuzzer's own terminal and no transfer program but the usual ones.
bool confineSettings(const std::string& path, const std::string& ini, const std::string& root) {
  writeFile(path, ini + "\nDRIVE C = " + root + "\n");
  try {
    Settings st = readSettings(path);
    for (const auto& [port, device] : st.comDevices)
      if (upperAscii(device) == kStdioLine) return false;
    if (st.programs != Settings().programs) return false;
    return st.drives['C'] == root && st.consoleFile.empty();
  } catch (const SettingsError&) {
    return true;  // refused at start-up, before anything is written
  }
}

}  // namespace

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  const std::string drop = f.file("rbbs/DORINFO0.DEF"), cfg = f.file("door/VOLMAR.CFG"),
                    lst = f.file("door/VOLMAR.LST");
  const std::string ini = "BBSNAME = FUZZ BBS\nBBSID = VOLTEST\nINSTALLNUM = 7\nTRANSFERLIMIT = 30\n";
  writeSeed(folder, "sample", joinInput({drop, cfg, lst, ini}));
  writeSeed(folder, "remote", joinInput({f.file("rbbs/DORINFO1.DEF"), cfg, lst, ini}));
  writeSeed(folder, "quoted-list", joinInput({drop, cfg, "1,\"MAIN\"\r\n3,\"PC, TECH\"\r\n256,LAST\r\n", ini}));
  writeSeed(folder, "settings-comments", joinInput({drop, cfg, lst, "; comment\r\nbbsid = abc ; note\r\nCOMZ = /dev/null\r\n"}));
  writeSeed(folder, "settings-limits", joinInput({f.file("rbbs/DORINFO1.DEF"), cfg, lst,
                                                 "BBSID=X1\nUNZIPMAXMEMBERS = 3\nUNZIPMAXBYTES = 100\nSZ = sz\n"}));
  // A lone CR ends a line as LF does: item 15 carries the door log's path
  // along, which then names a file outside the installation.
  std::string crItem = cfg;
  const size_t endOf15 = crItem.find("\r\nC:\\DOOR\\VOLMAR.LOG");
  if (endOf15 != std::string::npos) crItem.insert(endOf15, "\r\\TMP\\VICTIM.TXT");
  writeSeed(folder, "lone-cr", joinInput({drop, crItem, lst, ini}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fixture = fuzz::freshSession(/*remote=*/false, /*startedUp=*/false);
  Fixture& f = *fixture;
  auto parts = fuzz::splitInput(fuzz::bytes(data, size), 4);
  writeFile(f.path("rbbs/DORINFO0.DEF"), parts[0]);
  writeFile(f.path("door/VOLMAR.CFG"), parts[1]);
  writeFile(f.path("door/VOLMAR.LST"), parts[2]);
  if (!confineSettings(f.path("door/volmar.ini"), parts[3], f.root)) return 0;
  // A drop file looked for in the current folder is found in the host's.
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  if (chdir(f.path("rbbs").c_str()) != 0) return 0;
  f.serial->type("\rR\r");
  f.console->type("\rR\r");
  runDoor(f.s, "0 " + f.root + "/door/");
  f.s.profileFile.close();
  f.s.userFile.close();
  f.s.msgFile.close();
  if (cwd[0] && chdir(cwd) != 0) fuzz::finding("cannot return to the folder the fuzzer started in");
  return 0;
}
