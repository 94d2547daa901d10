#include "door/core/ops.h"

namespace volmar {

void ONLINEHELP(Session&) {}

}  // namespace volmar
