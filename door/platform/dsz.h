#pragma once
// The protocol driver form of the shell:
//   DSZ port P speed S sx|sb|sb -g|sz FILE   (send)
//   DSZ port P speed S rx|rb|rz FILE         (receive)
// runs the matching lrzsz program on the caller's line and returns its exit
// status as the errorlevel.
#include <string>

namespace volmar {

struct Session;

int runDsz(Session& s, const std::string& commandLine);

}  // namespace volmar
