#pragma once
// volmar-check's look at the file of the messages network accounts brought
// in (VOLMARNA.DAT beside the profile file), when volmar.ini names any: the
// door must be able to read and write it.
#include <string>

#include "door/check/check.h"

namespace volmar::installcheck {

// Reports on the file of the door folder; says nothing when volmar.ini
// names no network account or the configuration cannot be read. Reads the
// file, never changes it.
void checkNetOriginFile(CheckRun& run, const std::string& doorFolder);

}  // namespace volmar::installcheck
