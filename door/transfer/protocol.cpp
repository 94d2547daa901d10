#include "door/core/ops.h"

namespace volmar {

void TRANSFERTHEOUTFILES(Session&) {}
void TESTINGIFDLOK(Session&) {}
void TRANSFERTHEINFILES(Session&) {}

}  // namespace volmar
