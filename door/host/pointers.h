#pragma once
// The one place a high message pointer goes into a user record.
#include <string>

#include "door/core/session.h"

namespace volmar {

// Writes the 2-byte pointer and the last-call stamp (MM-DD-YY HH:MM) into
// record USERREC of the user file of CONFNAME, under that record's lock and
// from a fresh read. A record whose name field is not exactly the caller's
// name is left as it is; the result says whether the record was written.
bool writeBackPointer(Session& s, const std::string& pointer, const std::string& stamp);

// A pointer value as the record holds it (16-bit little-endian, 0 to
// 65,535); a value past 65,535 is held there, a negative one below -32,768
// is an overflow error.
std::string pointerBytes(int value);

}  // namespace volmar
