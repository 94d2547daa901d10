#pragma once
// DOS names on a Linux file system.
//
// Paths reach the door from DOS-minded places: "C:\DOORS\VOLMAR\TMP\*.NDX",
// "volrdsz.inf" next to "VOLRDSZ.INF". Every file access goes through here.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace volmar {

// Turns a DOS path into a host path. "\" and "/" both separate; each
// component is matched case-insensitively against what exists (an exact
// match first); a drive letter maps to the folder of the settings (error 76
// when it has none); a relative path is taken from the current directory.
// Components that do not exist are kept as written, except that the last one
// gets the upper-case name DOS would have stored when `forCreate` is set.
// A component in another case than the folder holds is matched against a
// listing of the folder; the listing of a folder unchanged for some seconds
// is kept on this thread, and used only while a stat of the folder shows it
// unchanged still (the same folder, the same change stamps).
std::string hostPath(const std::map<char, std::string>& drives, const std::string& dosPath,
                     bool forCreate = false);

// While an object of this class lives, the resolutions of drive and
// absolute paths on this thread are kept, for work that resolves the same
// few paths over and over (an import of replies switching conferences):
// each component of "C:\RBBS\MSGS\PCTECHM.DEF" in another case than the
// folder holds costs a listing of its folder. A kept resolution is used
// only while its file still exists and no file of the exact spelling asked
// for has appeared beside it, so a file another process renames or creates
// meanwhile is still found right; what neither check can see (a second
// spelling of a folder on the way) counts once the last object is gone.
// A resolution for a file to create, and the door's own removals, forget
// everything kept. Objects nest.
class KeptResolutions {
 public:
  KeptResolutions();
  ~KeptResolutions();
  KeptResolutions(const KeptResolutions&) = delete;
  KeptResolutions& operator=(const KeptResolutions&) = delete;
};

// Forgets the kept resolutions (the door created, renamed or removed a file).
void forgetResolvedPaths();

// Removes a host file (a missing file is no error) and forgets the kept
// resolutions.
void removeFile(const std::string& hostPath);

// True when `name` matches the DOS wildcard pattern (`*`, `?`, the dot
// splitting name and extension), case-insensitively.
bool dosWildcardMatch(const std::string& pattern, const std::string& name);

// The host paths of the files matching a DOS pattern such as
// "C:\DOOR\TMP\*.NDX", sorted by name. No match gives an empty list.
std::vector<std::string> dosGlob(const std::map<char, std::string>& drives, const std::string& dosPattern);

// For programs that run the door on inputs of every kind (the fuzz
// targets): from now on every host path the resolver gives must pass
// `allowed`, or the resolution fails with error 76, as a drive without a
// folder does. The check sees the path the door is about to use, so nothing
// the door reads or writes can lie elsewhere. An empty function lifts it.
// Set it before the door's threads start.
void fenceResolvedPathsForTesting(std::function<bool(const std::string& hostPath)> allowed);

// For tests: how many times this thread has read a folder to match a name;
// and a shift of the clock the folder listings judge a folder's age by, so
// that a folder changed a moment ago counts as long settled.
long folderReadsForTesting();
void shiftFolderClockForTesting(long seconds);

// The 8.3 form DOS shows for a host file name: upper case, name and extension.
std::string dosName(const std::string& hostName);

}  // namespace volmar
