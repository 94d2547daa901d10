#include "door/platform/dsz.h"

namespace volmar {

int runDsz(Session&, const std::string&) { return 1; }

}  // namespace volmar
