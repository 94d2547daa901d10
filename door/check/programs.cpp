/*
 * Works out which file an exec with a PATH search would start, without starting anything. A name
 * holding a slash is judged on its own, while a bare name is tried in one PATH entry after another
 * until a runnable file turns up. Both routes resolve relative paths against the work folder, and
 * the result carries either a path or a problem.
 */
#include "door/check/programs.h"

#include <unistd.h>

#include <cstdlib>

#include "door/check/access.h"

namespace volmar::installcheck {

namespace {

// Joins without doubling the slash: "/w" or "/w/" with "bin/sz" gives "/w/bin/sz". An absolute
// path ignores the folder, and an empty folder leaves the path relative.
std::string fromFolder(const std::string& folder, const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + p;
}

// Whether exec would start this file, and if not why.
std::string whyNotRunnable(const std::string& p) {
  Kind k = kindOf(p);
  if (k == Kind::Missing) return "missing";
  if (k != Kind::File) return "not a plain file";
  if (!canSearch(p)) return "not executable";
  return "";
}

}  // namespace

std::string programSearchPath() {
  if (const char* p = std::getenv("PATH")) return p;
  // What exec searches when PATH is unset.
  size_t n = confstr(_CS_PATH, nullptr, 0);
  // The size from confstr counts the terminating null, which is stripped below so that it does not
  // end up inside the last folder name.
  std::string def(n, '\0');
  if (n > 0) confstr(_CS_PATH, def.data(), n);
  while (!def.empty() && def.back() == '\0') def.pop_back();
  return def;
}

ProgramLookup findProgram(const std::string& name, const std::string& searchPath, const std::string& workFolder) {
  ProgramLookup r;
  if (name.find('/') != std::string::npos) {
    std::string p = fromFolder(workFolder, name);
    std::string why = whyNotRunnable(p);
    if (why.empty())
      r.path = p;
    else
      r.problem = p + " is " + why;
    return r;
  }
  std::string notRunnable;
  size_t start = 0;
  for (;;) {
    size_t colon = searchPath.find(':', start);
    // "a::b" yields "a", "" and "b"; an empty search path still yields one empty entry, so the
    // loop runs at least once.
    std::string dir = searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry is the current folder, which is the work folder then.
    std::string p = fromFolder(dir.empty() ? workFolder : fromFolder(workFolder, dir), name);
    std::string why = whyNotRunnable(p);
    if (why.empty()) {
      r.path = p;
      return r;
    }
    // A file that exists but cannot run does not end the search; the first such find is kept
    // because it explains more than "not found".
    if (why != "missing" && notRunnable.empty()) notRunnable = p + " is " + why;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  r.problem = notRunnable.empty() ? name + " is not found on PATH (" + searchPath + ")" : notRunnable;
  return r;
}

}  // namespace volmar::installcheck
