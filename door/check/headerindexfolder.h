#pragma once
// volmar-check's look at the folder where the door keeps its copies of the
// message files' header chains (NAME.VHX: beside the profile file, or the
// folder HEADERINDEX names): a door that cannot write there walks every
// message file's headers from the first at every scan.
#include <string>

#include "door/check/check.h"

namespace volmar::installcheck {

// A warning when the folder cannot take the copies; says nothing when the
// configuration cannot be read (the folder's own check reports that).
void checkHeaderIndexFolder(CheckRun& run, const std::string& doorFolder);

}  // namespace volmar::installcheck
