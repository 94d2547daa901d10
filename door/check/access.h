#pragma once
// What the door will be able to do with a path, asked of the file system
// without opening anything for writing: the check never changes a byte.
// Access is that of the user running the check (run it as the door's user).
#include <string>

namespace volmar::installcheck {

enum class Kind { Missing, File, Folder, Other };

Kind kindOf(const std::string& hostPath);
bool canRead(const std::string& hostPath);
bool canWrite(const std::string& hostPath);
bool canSearch(const std::string& hostPath);  // a folder that may be entered

// The folder part of a host path ("." for a bare name).
std::string folderOf(const std::string& hostPath);

// Why a file the door writes (opening it for appending or creating it when
// missing) cannot be written: "" when it can. A missing file needs a folder
// that exists and takes new files. The reasons speak of the file as "it"
// (the report names it), of a folder by its path.
std::string whyNotWritable(const std::string& hostPath);
// Why a file the door reads cannot be read: "" when it can.
std::string whyNotReadable(const std::string& hostPath);
// Why a folder cannot be used ("" when it can): it must exist, be entered,
// listed, and with `write` take new files.
std::string whyNotFolder(const std::string& hostPath, bool write);
// Why the door could not take a caller's line on this device ("" when it
// could): it is opened as the door opens it, without waiting for a carrier
// and without becoming the controlling terminal, asked for its terminal
// settings (nothing is set) and closed again.
std::string whyNotLine(const std::string& device);

}  // namespace volmar::installcheck
