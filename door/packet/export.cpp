#include "door/core/ops.h"

namespace volmar {

void READTHEMESSAGES(Session&) {}
void CHECKHIGHMSGNUMBER(Session&) {}
void MESSAGEHEADER(Session&) {}
void UNPACKDLR(Session&) {}
void SEEIFPERSONAL(Session&) {}
void UPDATEMSGHEADER(Session&) {}
void PRINTAQWKHEADER(Session&) {}
void ACTUALMESSAGETOQWK(Session&) {}
int FASTSEARCH(Session&) { return 0; }

}  // namespace volmar
