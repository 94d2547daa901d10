#include "door/core/ops.h"

namespace volmar {

void OPENMSGFILE(Session&) {}
void CHECKPOINT(Session&) {}
void GETHIGHMSGNUM(Session&) {}
void UPDATETHECHECKPOINT(Session&) {}

}  // namespace volmar
