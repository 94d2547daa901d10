#include "door/core/ops.h"

namespace volmar {

void PROFILE(Session&) {}
void SAVEPROFILE(Session&) {}
void RECALLPROFILE(Session&) {}
void CREATEPROFILESTRING(Session&, int, int) {}

}  // namespace volmar
