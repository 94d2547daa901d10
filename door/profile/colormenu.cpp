#include "door/core/ops.h"

namespace volmar {

void COLORCHANGE(Session&) {}
void DRAWTHECOLORMENU(Session&) {}
void HIGHLIGHTCC(Session&) {}
void BORDERTEXTCC(Session&) {}
void DATETEXTCC(Session&) {}
void DEFAULTTEXTCC(Session&) {}
void PROMPTTEXTCC(Session&) {}
void SELECTIONTEXTCC(Session&) {}
void TIMETEXTCC(Session&) {}

}  // namespace volmar
