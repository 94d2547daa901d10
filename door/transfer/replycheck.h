#pragma once
// What the upload learns of the reply packet's unpack.
#include "door/core/session.h"

namespace volmar {

// The packet just unpacked holds TODOOR.EXT and no reply file of any name:
// a reader sends that when the caller only changed conferences.
bool packetHoldsOnlyCommands(const Session& s);

}  // namespace volmar
