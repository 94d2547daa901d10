#include "door/core/ops.h"

namespace volmar {

void SELCONF(Session&) {}
void CLEARTHECONFSEL(Session&) {}
void PRINTCONF(Session&) {}
void DLPREF(Session&) {}
void USERENTEREDNNN(Session&) {}
void BADNAMECHECK(Session&) {}
void REDUNDATNCHECK(Session&) {}
void ALLSINCE(Session&) {}

}  // namespace volmar
