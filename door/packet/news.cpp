#include "door/core/ops.h"

namespace volmar {

void CREATETHENEWSFILE(Session&) {}
void BLTSINCELASTCALL(Session&) {}
void DECIDEONBLT(Session&, const std::string&, const std::string&) {}

}  // namespace volmar
