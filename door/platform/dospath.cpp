#include "door/platform/dospath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "common/errors.h"
#include "common/text.h"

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

// What a folder held when it was last read for matching names, kept so that
// a lookup in a folder nobody has changed costs one stat instead of a full
// listing. A listing is used only while a stat of the folder gives the same
// identity and change stamps; and since a folder's stamps advance in coarse
// ticks (a change a moment after the listing may leave them as they were),
// only a folder whose last change is at least kSettledNanos older than the
// moment it was read is kept at all: any later change then stamps a time the
// listing cannot hold.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  // By upper-cased name, the entry findInDir chooses for it when the exact
  // spelling is missing: the first of that name in byte order.
  std::unordered_map<std::string, std::string> byUpper;
};

constexpr long long kSettledNanos = 2'000'000'000;
// Bounds of what is kept: past either, everything kept is dropped.
constexpr size_t kMaxListedFolders = 256;
constexpr size_t kMaxListedEntries = 100'000;

thread_local std::unordered_map<std::string, Listing> listings;  // by folder as resolved ("." = current)
thread_local size_t listedEntries = 0;  // entries of all the listings kept
thread_local long folderReads = 0;      // times this thread read a folder to match a name
thread_local long long clockShiftNanos = 0;  // what tests move the clock by

// What every resolved path must pass (empty: anything goes).
std::function<bool(const std::string&)> fence;

const std::string& fenced(const std::string& host, const std::string& dosPath) {
  if (fence && !fence(host)) throw DoorError(ERR_PATH_NOT_FOUND, dosPath + " is outside the folders allowed");
  return host;
}

long long nanos(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool sameStamp(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool unchanged(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && sameStamp(l.mtime, st.st_mtim) && sameStamp(l.ctime, st.st_ctim);
}

// Whether the stamps of a folder on this file system are set by this
// machine's clock when the folder changes, and a stat tells them as they
// are: not so on network and cluster file systems (another machine's clock,
// attributes answered from a cache) nor behind FUSE, whose folders are
// listed every time.
bool stampsTellChanges(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
      return false;
    default:
      return true;
  }
}

void dropListing(std::unordered_map<std::string, Listing>::iterator it) {
  listedEntries -= it->second.byUpper.size();
  listings.erase(it);
}

void keepListing(const std::string& folder, Listing&& l) {
  if (auto old = listings.find(folder); old != listings.end()) dropListing(old);
  if (l.byUpper.size() > kMaxListedEntries) return;
  if (listings.size() >= kMaxListedFolders || listedEntries + l.byUpper.size() > kMaxListedEntries) {
    listings.clear();
    listedEntries = 0;
  }
  listedEntries += l.byUpper.size();
  listings[folder] = std::move(l);
}

// Reads `folder` for the entry that is `want` (upper case) ignoring case:
// the first matching entry in byte order, "" when none. The listing is kept
// when the folder has been settled long enough.
std::string readFolder(const std::string& folder, const std::string& want) {
  // The clock is read before the folder is: whatever changes the folder
  // after this moment stamps it with a later time, so one past the margin
  // of the stamps kept, even when the change is not in the listing.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  DIR* d = opendir(folder.c_str());
  if (!d) return "";
  ++folderReads;
  struct stat st {};
  bool keep = ::fstat(dirfd(d), &st) == 0 &&
              nanos(now) + clockShiftNanos - std::max(nanos(st.st_mtim), nanos(st.st_ctim)) >= kSettledNanos &&
              stampsTellChanges(dirfd(d));
  Listing l;
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    std::string upper = upperAscii(n);
    if (upper == want && (found.empty() || n < found)) found = n;
    if (keep) {
      auto [slot, added] = l.byUpper.emplace(std::move(upper), n);
      if (!added && n < slot->second) slot->second = n;
    }
  }
  closedir(d);
  if (keep) {
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    keepListing(folder, std::move(l));
  }
  return found;
}

// The entry of `dir` ("" = the current directory) that is `name` ignoring
// case: the exact name when it exists, else the first matching entry in
// byte order (so the upper-case name DOS stored wins over other spellings,
// whatever order the directory lists them in); "" when none. The exact
// spelling is looked for first even when the folder's listing is kept: it
// is what "exact name wins" needs, and it sees a file created meanwhile.
std::string findInDir(const std::string& dir, const std::string& name) {
  if (exists(joinPath(dir, name))) return name;
  const std::string folder = dir.empty() ? "." : dir;
  const std::string want = upperAscii(name);
  auto it = listings.find(folder);
  if (it != listings.end()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && unchanged(it->second, st)) {
      auto entry = it->second.byUpper.find(want);
      return entry == it->second.byUpper.end() ? "" : entry->second;
    }
    dropListing(it);
  }
  return readFolder(folder, want);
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
      if (exists(it->second.host) && (it->second.exact.empty() || !exists(it->second.exact)))
        return fenced(it->second.host, dosPath);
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
  fenced(dir, dosPath);
  if (keep && !forCreate && allFound) kept[key] = Kept{dir, exact};
  return dir;
}

KeptResolutions::KeptResolutions() { ++keepers; }

KeptResolutions::~KeptResolutions() {
  if (--keepers == 0) kept.clear();
}

void forgetResolvedPaths() { kept.clear(); }

void removeFile(const std::string& hostPath) {
  ::unlink(hostPath.c_str());
  forgetResolvedPaths();
}

void fenceResolvedPathsForTesting(std::function<bool(const std::string&)> allowed) { fence = std::move(allowed); }

long folderReadsForTesting() { return folderReads; }

void shiftFolderClockForTesting(long seconds) { clockShiftNanos = static_cast<long long>(seconds) * 1'000'000'000; }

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

std::vector<std::string> dosGlob(const std::map<char, std::string>& drives, const std::string& dosPattern) {
  std::string p = dosPattern;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  std::string dirPart = slash == std::string::npos ? "" : dosPattern.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  if (slash == std::string::npos && p.size() >= 2 && p[1] == ':') {
    dirPart = p.substr(0, 2);
    pattern = p.substr(2);
  }
  std::string dir = dirPart.empty() ? "." : hostPath(drives, dirPart);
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
