#include "door/core/ops.h"

namespace volmar {

void CREATENEWFILESDAT(Session&) {}

}  // namespace volmar
