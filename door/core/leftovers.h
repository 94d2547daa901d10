#pragma once
// What a session leaves in the work folder and removes before it ends: an
// unfinished download's files, and what the last unpack of a reply packet
// wrote there.
#include "door/core/session.h"

namespace volmar {

// Removes from the work folder what a download leaves there: the scanned
// mail, the index and control files, the extras, the archive and, for a
// remote caller, the packet. Once a session ends nothing of an unfinished
// download stays behind.
void removeDownloadFiles(const Session& s);

// Removes every file the last unpack wrote into the work directory, whatever
// its name, and forgets them. Safe to call at any point and more than once.
void removeUnpackedFiles(Session& s);

}  // namespace volmar
