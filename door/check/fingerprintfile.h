#pragma once
// volmar-check's look at the door's fingerprint file of entered replies
// (VOLMARFP.DAT beside the profile file): the door must be able to read and
// write it, and it should be of the door's own layout.
#include <string>

#include "door/check/check.h"
#include "door/core/session.h"

namespace volmar::installcheck {

// The door folder's settings and configuration read into `s` as the door
// reads them at start; false when they cannot be.
bool readDoorConfiguration(Session& s, const std::string& doorFolder);

// Reports on the fingerprint file of the door folder; says nothing when the
// folder's configuration cannot be read (the folder's own check reports
// that). Reads the file, never changes it.
void checkFingerprintFile(CheckRun& run, const std::string& doorFolder);

}  // namespace volmar::installcheck
