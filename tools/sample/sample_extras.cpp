#include "tools/sample/sample.h"

namespace volmar {

void writeSampleExtras(const std::string&, const SampleOptions&) {}

}  // namespace volmar
