#include "door/core/ops.h"

namespace volmar {

void OPENMESSAGESDAT(Session&) {}
void OPENTHEINDEXFILE(Session&) {}
void UPDATETHEINDEXFILE(Session&) {}
void UPDATEPERSONALNDX(Session&) {}

}  // namespace volmar
