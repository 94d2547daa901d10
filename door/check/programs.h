#pragma once
// Finding a transfer program the way the door starts it: exec with a PATH
// search, from inside the work folder.
#include <string>

namespace volmar::installcheck {

struct ProgramLookup {
  std::string path;     // the file that would run; "" when none
  std::string problem;  // why none runs ("" when one does)
};

// `name` as volmar.ini gives it (a bare name is looked up on `searchPath`,
// the door's PATH; a name with a slash is taken as a path). Relative names
// and PATH entries are taken from `workFolder`, the folder the program runs
// in.
ProgramLookup findProgram(const std::string& name, const std::string& searchPath, const std::string& workFolder);

// The PATH the door will search: the environment's, or the C library's
// default when it is unset.
std::string programSearchPath();

}  // namespace volmar::installcheck
