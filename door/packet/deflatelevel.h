#pragma once
// How hard the mail packet is deflated. What a caller waits for is the line,
// not the build: on a modem line a few percent fewer bytes save minutes,
// while the stronger levels cost the host seconds of CPU; on a fast line the
// same seconds buy nothing.
#include "door/core/session.h"

namespace volmar {

// The level of the packet's members: DEFLATELEVEL when volmar.ini sets it,
// else the strongest level whose extra CPU over level 7 the line time it
// saves pays for, at the drop file's speed (10 bits a byte, start and stop
// bits counted). A local session and a STDIO line (a caller over a network)
// count as fast lines: level 7.
int packetDeflateLevel(const Session& s);

// The same rule for a line of `bitsPerSecond` (0: a fast line).
int deflateLevelForLine(long bitsPerSecond);

}  // namespace volmar
