#include "door/core/ops.h"

namespace volmar {

int runDoor(Session&, const std::string&) { return 0; }

}  // namespace volmar
