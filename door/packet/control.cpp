#include "door/core/ops.h"

namespace volmar {

void CONTROLDAT(Session&) {}

}  // namespace volmar
