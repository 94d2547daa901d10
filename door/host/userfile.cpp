#include "door/core/ops.h"

namespace volmar {

void CONVERTMAIN(Session&) {}
void OPENUSERFILE(Session&) {}
NewUserResult NEWUSER(RecordFile&, const std::string&, const std::string&, int, int, int, int, int) { return {}; }
HashResult HASHRBBS(const std::string&, int) { return {}; }

}  // namespace volmar
