#include "door/platform/dospath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "common/text.h"
#include "door/core/errors.h"
#include "door/core/session.h"

namespace volmar {

namespace {

bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of `dir` ("" = the current directory) that is `name` ignoring
// case: the exact name when it exists, else the first matching entry in
// byte order (so the upper-case name DOS stored wins over other spellings,
// whatever order the directory lists them in); "" when none.
std::string findInDir(const std::string& dir, const std::string& name) {
  if (exists(joinPath(dir, name))) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string found;
  std::string want = upperAscii(name);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (upperAscii(n) == want && (found.empty() || n < found)) found = n;
  }
  closedir(d);
  return found;
}

// What KeptResolutions keeps, on the thread that resolved.
struct Kept {
  std::string host;   // the resolution, the file found
  std::string exact;  // the file of the exact spelling asked for, when that is another
};
thread_local int keepers = 0;  // KeptResolutions alive on this thread
thread_local std::unordered_map<std::string, Kept> kept;  // by drive folder and path

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string hostPath(const Session& s, const std::string& dosPath, bool forCreate) {
  return hostPath(s.settings.drives, dosPath, forCreate);
}

std::string hostPath(const std::map<char, std::string>& drives, const std::string& dosPath,
                     bool forCreate) {
  std::string path = dosPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string dir;  // what is resolved so far; "" = the current directory
  if (path.size() >= 2 && path[1] == ':' && isDriveLetter(path[0])) {
    char letter = upperAscii(std::string(1, path[0]))[0];
    auto it = drives.find(letter);
    if (it == drives.end() || it->second.empty())
      throw DoorError(ERR_PATH_NOT_FOUND, "no folder for drive " + path.substr(0, 2));
    dir = it->second;
    path = path.substr(2);
  } else if (!path.empty() && path[0] == '/') {
    dir = "/";
  }
  bool trailingSlash = !path.empty() && path.back() == '/';

  // Only paths from a drive or the root are kept: a relative one depends
  // on the current directory.
  const bool keep = keepers > 0 && !dir.empty();
  std::string key;
  if (forCreate) {
    // The door is about to create a file: what is kept may no longer be
    // what the folders hold once it has.
    forgetResolvedPaths();
  } else if (keep) {
    key = dir + '\0' + path;
    auto it = kept.find(key);
    if (it != kept.end()) {
      if (exists(it->second.host) && (it->second.exact.empty() || !exists(it->second.exact))) return it->second.host;
      kept.erase(it);
    }
  }

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  bool allFound = true;
  std::string exact;  // the exact spelling of the last component, when another was found
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts[i];
    if (name != "." && name != "..") {
      std::string found = findInDir(dir, name);
      if (found.empty()) allFound = false;
      if (i + 1 == parts.size() && !found.empty() && found != name) exact = joinPath(dir, name);
      if (!found.empty()) name = found;
      else if (forCreate && i + 1 == parts.size()) name = upperAscii(name);
    }
    dir = joinPath(dir, name);
  }
  if (dir.empty()) dir = ".";
  if (trailingSlash && dir.back() != '/') dir += "/";
  if (keep && !forCreate && allFound) kept[key] = Kept{dir, exact};
  return dir;
}

KeptResolutions::KeptResolutions() { ++keepers; }

KeptResolutions::~KeptResolutions() {
  if (--keepers == 0) kept.clear();
}

void forgetResolvedPaths() { kept.clear(); }

bool dosWildcardMatch(const std::string& pattern, const std::string& name) {
  auto split = [](const std::string& n) {
    size_t dot = n.rfind('.');
    if (dot == std::string::npos) return std::pair<std::string, std::string>(n, "");
    return std::pair<std::string, std::string>(n.substr(0, dot), n.substr(dot + 1));
  };
  // Glob matching of one part, case-insensitively.
  auto match = [](const std::string& p, const std::string& t) {
    size_t pi = 0, ti = 0, star = std::string::npos, mark = 0;
    std::string P = upperAscii(p), T = upperAscii(t);
    while (ti < T.size()) {
      if (pi < P.size() && (P[pi] == '?' || P[pi] == T[ti])) ++pi, ++ti;
      else if (pi < P.size() && P[pi] == '*') star = pi++, mark = ti;
      else if (star != std::string::npos) pi = star + 1, ti = ++mark;
      else return false;
    }
    while (pi < P.size() && (P[pi] == '*' || P[pi] == '?')) ++pi;
    return pi == P.size();
  };
  auto [pn, pe] = split(pattern);
  auto [nn, ne] = split(name);
  if (pattern.find('.') == std::string::npos) {
    // "news" matches only a name without extension; "*" matches any name
    // without extension as DOS did ("blt-0.*" needs its dot).
    return ne.empty() && match(pn, nn);
  }
  return match(pn, nn) && match(pe, ne);
}

std::vector<std::string> dosGlob(const Session& s, const std::string& dosPattern) {
  std::string p = dosPattern;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  std::string dirPart = slash == std::string::npos ? "" : dosPattern.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  if (slash == std::string::npos && p.size() >= 2 && p[1] == ':') {
    dirPart = p.substr(0, 2);
    pattern = p.substr(2);
  }
  std::string dir = dirPart.empty() ? "." : hostPath(s, dirPart);
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.empty() || n[0] == '.') continue;  // "." and "..", and names DOS could not hold
    if (!dosWildcardMatch(pattern, n)) continue;
    std::string full = dirPart.empty() ? n : joinPath(dir, n);
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(full);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string dosName(const std::string& hostName) {
  size_t slash = hostName.rfind('/');
  std::string n = slash == std::string::npos ? hostName : hostName.substr(slash + 1);
  return upperAscii(n);
}

}  // namespace volmar
