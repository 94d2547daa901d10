#pragma once
// The archiver forms of the shell, carried out with libzip:
//   pkzip ARCH FILES...   writes ARCH (".ZIP" added when it has no extension)
//   pkunzip ARCH DIR      extracts the archive's members into DIR
#include <string>
#include <vector>

namespace volmar {

struct Session;

int runPkzip(Session& s, const std::vector<std::string>& args);
int runPkunzip(Session& s, const std::vector<std::string>& args);

// Why the last pkunzip refused an archive ("" when it did not): the reply
// checks log it.
const std::string& lastUnzipRefusal();

}  // namespace volmar
