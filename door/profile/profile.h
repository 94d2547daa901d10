#pragma once
// Changes to the stored profile made for the caller from outside the profile
// menu: an offline reader's conference changes touch only the conferences
// they name.
#include <string>
#include <vector>

#include "door/core/session.h"

namespace volmar {

// One conference's stored selection to change.
struct StoredSelectionChange {
  int conference = 0;
  bool add = false;      // true: selected with scanType unless already selected; false: not selected
  std::string scanType;  // for an add
  bool changed = false;  // set: the stored value changed
};

// Changes the caller's stored block in the profile file under one lock on
// the file: the block as stored, or for a caller without one the block the
// profile command would store from the recalled defaults, with only the
// named conferences changed. Nothing else of the session is stored, and
// nothing is written when no value changes. A file failure is a DoorError.
void storeSelectionChanges(Session& s, std::vector<StoredSelectionChange>& changes);

}  // namespace volmar
