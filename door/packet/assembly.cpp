#include "door/core/ops.h"

namespace volmar {

void ZIPTHEFILES(Session&) {}

}  // namespace volmar
