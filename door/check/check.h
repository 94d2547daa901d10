#pragma once
// volmar-check: reads a door installation the way the door reads it and
// reports what would stop the door or fail a caller, without changing a
// byte of it.
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "door/check/report.h"
#include "door/core/session.h"

namespace volmar::installcheck {

// The check's command line: door folders, then an optional node character.
// The last argument is the node when it is a single character and a door
// folder comes before it (a door folder of a one-character name is given as
// "./1" or "1/"). Words up to one that ends in a separator are one door
// folder, joined with blanks as the door joins its command line.
struct CheckCommand {
  std::vector<std::string> doorFolders;
  std::string node;  // "" = no drop file is checked
  bool help = false;
  std::string usageError;  // "" when the command line is usable
};
CheckCommand parseCheckCommand(const std::vector<std::string>& args);

std::string checkUsage();

// Where a door folder's work folder is on the disk, to tell when two door
// folders share one.
struct WorkFolder {
  bool known = false;
  unsigned long long device = 0, inode = 0;
  std::string path;
};

// What the checks of several door folders share.
struct CheckRun {
  explicit CheckRun(std::ostream& out) : report(out) {}
  Report report;
  std::set<std::string> hostFilesDone;  // host paths already checked
};

// Every check of one door folder, as the door with `node` ("" = no drop file)
// would start in it.
WorkFolder checkDoorFolder(CheckRun& run, const std::string& doorFolder, const std::string& node);

// The network map file of a node (VOLMARNET.CFG in the door folder of `s`),
// when there is one: its lines that cannot be read, conferences mapped
// twice, conferences not among `listed` (the ones the door offers).
void checkNetworkMap(Report& report, const Session& s, const std::map<int, std::string>& listed);

// The whole program: the report on `out`, usage errors on `err`. Returns the
// exit status: 0 when nothing is wrong (warnings alone included), 1 when an
// error was found, 2 for a bad command line.
int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace volmar::installcheck
