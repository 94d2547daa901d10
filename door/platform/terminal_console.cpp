#include <unistd.h>

#include "door/platform/console.h"

namespace volmar {

TerminalConsole::TerminalConsole() = default;
TerminalConsole::~TerminalConsole() { close(); }
void TerminalConsole::write(const std::string& bytes) { (void)!::write(1, bytes.data(), bytes.size()); }
int TerminalConsole::readKey() { return -1; }
void TerminalConsole::close() {}
int TerminalConsole::keyFd() const { return 0; }

}  // namespace volmar
