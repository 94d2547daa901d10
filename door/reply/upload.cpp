#include "door/core/ops.h"

namespace volmar {

void UPLOAD(Session&) {}
void WRITENEWMESSAGES(Session&) {}
void EXTRACTTHEHEADER(Session&) {}
void PLACETHEHEADER(Session&) {}
void EXTRACTANDPLACE(Session&) {}
void POSTTHEULCOUNT(Session&) {}

}  // namespace volmar
