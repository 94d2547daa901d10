#include "door/platform/zipforms.h"

namespace volmar {

namespace {
std::string refusal;
}

int runPkzip(Session&, const std::vector<std::string>&) { return 1; }
int runPkunzip(Session&, const std::vector<std::string>&) { return 1; }
const std::string& lastUnzipRefusal() { return refusal; }

}  // namespace volmar
