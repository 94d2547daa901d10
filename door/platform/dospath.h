#pragma once
// DOS names on a Linux file system.
//
// Paths reach the door from DOS-minded places: "C:\DOORS\VOLMAR\TMP\*.NDX",
// "volrdsz.inf" next to "VOLRDSZ.INF". Every file access goes through here.
#include <map>
#include <string>
#include <vector>

namespace volmar {

struct Session;

// Turns a DOS path into a host path. "\" and "/" both separate; each
// component is matched case-insensitively against what exists (an exact
// match first); a drive letter maps to the folder of the settings (error 76
// when it has none); a relative path is taken from the current directory.
// Components that do not exist are kept as written, except that the last one
// gets the upper-case name DOS would have stored when `forCreate` is set.
std::string hostPath(const Session& s, const std::string& dosPath, bool forCreate = false);
std::string hostPath(const std::map<char, std::string>& drives, const std::string& dosPath,
                     bool forCreate = false);

// True when `name` matches the DOS wildcard pattern (`*`, `?`, the dot
// splitting name and extension), case-insensitively.
bool dosWildcardMatch(const std::string& pattern, const std::string& name);

// The host paths of the files matching a DOS pattern such as
// "C:\DOOR\TMP\*.NDX", sorted by name. No match gives an empty list.
std::vector<std::string> dosGlob(const Session& s, const std::string& dosPattern);

// The 8.3 form DOS shows for a host file name: upper case, name and extension.
std::string dosName(const std::string& hostName);

}  // namespace volmar
