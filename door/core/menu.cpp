#include "door/core/ops.h"

namespace volmar {

void MAINLOOP(Session&) {}
void WRITEMAINMENU(Session&) {}
void DISPATCHCOMMAND(Session&) {}

}  // namespace volmar
