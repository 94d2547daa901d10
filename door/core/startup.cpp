#include "door/core/ops.h"

namespace volmar {

void GETCOMMANDLINE(Session&) {}
void GETDORINFO(Session&) {}
void OPENCOMPORT(Session&) {}
void GETCONFIGDATA(Session&) {}
void VOLMARLST(Session&) {}
void DISPLAYCOPYRIGHT(Session&) {}
void DELETETRASHFILES(Session&) {}
void OPENIBMFLAGSFILE(Session&) {}

}  // namespace volmar
