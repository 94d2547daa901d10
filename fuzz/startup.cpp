// Fuzz target: the start-up readers. The input holds four files separated
// by the byte 0x1E: the drop file DORINFO0.DEF, the configuration file
// VOLMAR.CFG, the conference list VOLMAR.LST and the installation settings
// volmar.ini. The whole door runs on them from a session as the program
// begins it: start-up, then a caller who presses Enter at the banner and R
// at the menu.
//
// The configuration's path items and the settings' drive letters are the
// sysop's own, trusted settings and may name any place; so that a run cannot
// write outside its temporary installation, a path item that does not stay
// on drive C: (or climbs with "..") is replaced by the sample's, and drive C
// is always the installation (an input whose settings name another drive or
// a console file is not run). Everything else of the four files is taken as
// the input gives it.
#include <cstring>

#include "door/core/settings.h"
#include "fuzz/harness.h"

using namespace volmar;

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Items 1-3, 8-10, 16, 19 and 25 name folders and files.
std::string confinePaths(const std::string& cfg, const std::string& sample) {
  static const int kPathItems[] = {1, 2, 3, 8, 9, 10, 16, 19, 25};
  std::vector<std::string> in = lines(cfg), safe = lines(sample);
  for (int item : kPathItems) {
    size_t i = static_cast<size_t>(item - 1);
    if (i >= in.size() || i >= safe.size()) continue;
    const std::string& l = in[i];
    bool onDriveC = l.size() >= 3 && (l[0] == 'C' || l[0] == 'c') && l[1] == ':' && (l[2] == '\\' || l[2] == '/');
    if (!onDriveC || l.find("..") != std::string::npos || l.find('\0') != std::string::npos) in[i] = safe[i];
  }
  std::string out;
  for (const auto& l : in) out += l + "\n";
  return out;
}

// Writes the input's settings with drive C set to the installation, and says
// whether the door may run on them: read by the door's own reader, they must
// name no drive but C, no console file, and no port on the fuzzer's own
// terminal.
bool confineSettings(const std::string& path, const std::string& ini, const std::string& root) {
  writeFile(path, ini + "\nDRIVE C = " + root + "\n");
  try {
    Settings st = readSettings(path);
    for (const auto& [port, device] : st.comDevices)
      if (upperAscii(device) == kStdioLine) return false;
    return st.drives.size() == 1 && st.drives.count('C') && st.drives['C'] == root && st.consoleFile.empty();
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fixture = fuzz::freshSession(/*remote=*/false, /*startedUp=*/false);
  Fixture& f = *fixture;
  auto parts = fuzz::splitInput(fuzz::bytes(data, size), 4);
  writeFile(f.path("rbbs/DORINFO0.DEF"), parts[0]);
  writeFile(f.path("door/VOLMAR.CFG"), confinePaths(parts[1], f.file("door/VOLMAR.CFG")));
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
