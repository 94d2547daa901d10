#pragma once
// What counts as a scan type, shared by the selection dialogue and the
// profile recall.
#include <string>

#include "door/core/session.h"

namespace volmar {

// "A", "AY", "S", "MS", "R", or a text whose numeric value is 1 to 999
// (kept as typed: "007" stays "007").
bool acceptedScanType(const std::string& scanType);

// Entries 1..CONFNUM whose scan type is not " ": what SELCOUNT must equal.
int countSelected(const Session& s);

}  // namespace volmar
