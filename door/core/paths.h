#pragma once
// DOS names resolved through the session's drive map: the door's usual way
// to reach a file, hostPath(s, "C:\\DOOR\\TMP\\X.DAT").
#include <string>
#include <vector>

#include "door/core/session.h"
#include "door/platform/dospath.h"

namespace volmar {

inline std::string hostPath(const Session& s, const std::string& dosPath, bool forCreate = false) {
  return hostPath(s.settings.drives, dosPath, forCreate);
}

inline std::vector<std::string> dosGlob(const Session& s, const std::string& dosPattern) {
  return dosGlob(s.settings.drives, dosPattern);
}

}  // namespace volmar
