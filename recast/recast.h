#pragma once
// The profile converter: old 52-record blocks to the door's 33-record blocks.
#include <string>

namespace volmar::recast {

// Runs the converter for one command line (the arguments joined with single
// blanks); returns the exit status.
int runRecast(const std::string& commandLine);

}  // namespace volmar::recast
