#include "door/core/ops.h"
#include "door/core/errors.h"

namespace volmar {

void RETURN2BBS(Session&) {}
void GOODBYE(Session&) {}
void APPENDCALLERSFILE(Session&) {}
[[noreturn]] void EXITDOOR(Session&) { throw DoorExit{0}; }
[[noreturn]] void ERRORHANDLER(Session&, int) { throw DoorExit{0}; }

}  // namespace volmar
