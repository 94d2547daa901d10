#include "tools/sample/sample.h"

namespace volmar {

void writeSampleHostFiles(const std::string&, const SampleOptions&) {}

}  // namespace volmar
