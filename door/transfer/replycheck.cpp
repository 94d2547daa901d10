#include "door/core/ops.h"

namespace volmar {

void UNZIPTHEINFILE(Session&) {}
void FINDTHEINFILE(Session&) {}
void CHECKFORNODEID(Session&) {}

}  // namespace volmar
