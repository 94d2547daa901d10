#pragma once
// What the upload learns of the reply packet's unpack, and its clean-up of
// what the unpack left.
#include "door/core/session.h"

namespace volmar {

// Removes every file the last unpack wrote into the work directory, whatever
// its name, and forgets them. Safe to call at any point and more than once.
void removeUnpackedFiles(Session& s);

// The packet just unpacked holds TODOOR.EXT and no reply file of any name:
// a reader sends that when the caller only changed conferences.
bool packetHoldsOnlyCommands(const Session& s);

}  // namespace volmar
