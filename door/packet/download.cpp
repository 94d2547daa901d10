#include "door/core/ops.h"

namespace volmar {

void DOWNLOAD(Session&) {}
void TELLNOTINTHISCONF(Session&) {}
void TELLCANTREADTHISCONF(Session&) {}
void POSTTHEDLCOUNT(Session&) {}

}  // namespace volmar
