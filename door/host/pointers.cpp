#include "door/core/ops.h"

namespace volmar {

void HIGHPOINTER(Session&) {}
void ALLPOINTERSRESET(Session&) {}

}  // namespace volmar
