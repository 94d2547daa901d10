#pragma once
// Who besides its owner may change what the door runs from: the door
// folder, its own files and the transfer programs volmar.ini names. Whoever
// can write one of them decides what the door does for every caller (the
// programs it starts among them), as that caller's account.
#include <string>

#include "door/check/report.h"

namespace volmar::installcheck {

// Every such file or folder on the way to it that an account other than
// its owner may write (by its group or every account; a folder with the
// sticky bit, whose entries only their owners may replace, excepted) is an
// error naming it.
void checkWhoMayChange(Report& report, const std::string& doorFolder);

// The first of `path` (as reached through links) and the folders on the
// way to it that another account than its owner may write: that file or
// folder, and who may ("the group bbs", "every account"). Empty when none.
struct OtherWriters {
  std::string path, who;
};
OtherWriters writableByOthers(const std::string& path);

}  // namespace volmar::installcheck
