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

// The host path of a file of the door's own named `name`, in the folder of
// the profile file (configuration item 19), where every node finds it.
inline std::string besideProfileFile(const Session& s, const std::string& name) {
  const size_t cut = s.PROFILEFILE.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? "" : s.PROFILEFILE.substr(0, cut + 1);
  return hostPath(s, folder + name, true);
}

inline std::vector<std::string> dosGlob(const Session& s, const std::string& dosPattern) {
  return dosGlob(s.settings.drives, dosPattern);
}

}  // namespace volmar
