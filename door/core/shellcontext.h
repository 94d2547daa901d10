#pragma once
// What the command shell's forms are handed of the session.
#include "door/core/session.h"
#include "door/platform/shell.h"

namespace volmar {

ArchiveContext archiveContext(Session& s);
TransferContext transferContext(Session& s);
ShellContext shellContext(Session& s);

// Seconds the caller has left, as the prompts count it (whole minutes).
long callerSecondsLeft(const Session& s);

}  // namespace volmar
