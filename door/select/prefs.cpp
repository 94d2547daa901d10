#include "door/core/ops.h"

namespace volmar {

void SETDATE(Session&) {}
void NEWPROTOCOLPREF(Session&) {}
void ASKFORNEWSPREF(Session&) {}
void ASKFORFILEPREF(Session&) {}
void ASKFORBULLETINPREF(Session&) {}
void ASKFORHOTKEYPREF(Session&) {}
void ASKEXPERTMODE(Session&) {}
void ASKFORCOLORPREF(Session&) {}

}  // namespace volmar
