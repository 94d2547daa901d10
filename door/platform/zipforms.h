#pragma once
// The archiver forms of the shell, carried out with libzip:
//   pkzip ARCH FILES...   writes ARCH anew (".ZIP" added when it has no
//                         extension): the files (wildcards allowed; missing
//                         ones passed over) deflated under their upper-case
//                         base names, as DOS stored them
//   pkunzip ARCH DIR      extracts the archive's members into DIR under their
//                         upper-case names, replacing files of the same name
// A caller's archive is checked whole before anything is written: plain file
// names only (no folders, drives, "..", control characters or DOS device
// names), no links, no encryption, no two names differing only in case, and
// the member count and unpacked size within the installation's limits. A
// refused archive leaves the folder as it was.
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
