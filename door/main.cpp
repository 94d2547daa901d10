// volmar: the mail door. The host BBS starts it with the node character and
// the door's directory: volmar 1 /srv/bbs/door/
#include <memory>
#include <string>

#include "door/core/ops.h"
#include "door/core/signals.h"

int main(int argc, char** argv) {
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
