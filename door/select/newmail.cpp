#include "door/core/ops.h"

namespace volmar {

void CHECKFORNEWMAIL(Session&) {}

}  // namespace volmar
