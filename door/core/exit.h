#pragma once
// The end of the session: thrown by EXITDOOR once the exit sequence has run,
// and by start-up when the door cannot begin; the program's outermost frame
// catches it and ends with its status. Nothing below the session throws it.

namespace volmar {

struct DoorExit {
  int status = 0;
};

}  // namespace volmar
