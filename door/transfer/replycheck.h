#pragma once
// The upload's own clean-up of what the reply packet's unpack left.
#include "door/core/session.h"

namespace volmar {

// Removes every file the last unpack wrote into the work directory, whatever
// its name, and forgets them. Safe to call at any point and more than once.
void removeUnpackedFiles(Session& s);

}  // namespace volmar
