#pragma once
// The profile converter: each caller's block of 52 records of the older
// layout becomes a block of 33 records of the door's layout. The header
// record is copied unchanged; the conference groups are repacked from
// 15-character groups (five to a record) into 10-character groups (eight to
// a record), keeping their order, so the k-th old group stays conference k.
#include <ostream>
#include <string>

namespace volmar::recast {

// Clears the screen (erase, then cursor home).
inline constexpr const char* kClearScreen = "\x1b[2J\x1b[H";
inline constexpr const char* kUsage = "Usage: RECAST old_profile_filename new_profile_filename";

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a file-system error, or old and new are one file
constexpr int kExitUsage = 2;   // not two names on the command line

// The program's arguments as one command line, joined with single blanks.
std::string joinArguments(int argc, const char* const* argv);

// Runs the converter for one command line: the old file name, a blank, and
// the new file name (everything after the first blank, blanks included).
// The caller's names go to `screen`, one line per block; failures are
// reported on `errors`. Returns the exit status.
int runRecast(const std::string& commandLine, std::ostream& screen, std::ostream& errors);

}  // namespace volmar::recast
