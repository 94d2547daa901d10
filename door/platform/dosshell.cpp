#include "door/platform/shell.h"

namespace volmar {

int DosShell::run(Session&, const std::string&) { return 0; }

}  // namespace volmar
