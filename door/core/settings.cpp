#include "door/core/settings.h"

namespace volmar {

Settings readSettings(const std::string&) { return {}; }

}  // namespace volmar
