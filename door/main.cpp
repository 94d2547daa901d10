// volmar: the mail door. The host BBS starts it with the node character and
// the door's directory: volmar 1 /srv/bbs/door/
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "door/core/ops.h"
#include "door/platform/signals.h"

namespace {

const char* const kHelp =
    "usage: volmar NODE DOORDIR/\n"
    "The mail door, started by the host BBS for a connected caller.\n"
    "  NODE     the node character (0-9, A-Z): the door reads the drop file DORINFOn.DEF\n"
    "  DOORDIR  the door folder with volmar.ini, VOLMAR.CFG and VOLMAR.LST, ending in / or \\\n"
    "Exit status: 0 after a session, 1 when the door could not start or failed while leaving.\n"
    "volmar --version shows the release; volmar-check DOORDIR/ NODE checks an installation.\n";

}  // namespace

int main(int argc, char** argv) {
  // The options stand alone; every other command line is the host's and
  // goes to the door as it is (a node is a letter or a digit, never "-").
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("volmar %s\n", volmar::Session().VERSION.c_str());
    return 0;
  }
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  volmar::installSignalHandlers();
  volmar::Session s;
  s.serial = std::make_unique<volmar::TermiosSerial>();
  s.console = std::make_unique<volmar::TerminalConsole>();
  s.clock = std::make_unique<volmar::SystemClock>();
  s.shell = std::make_unique<volmar::DosShell>();
  return volmar::runDoor(s, commandLine);
}
