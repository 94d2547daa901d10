#pragma once
// File helpers of the packet builder: packet files are created anew (an old
// file of the same name is replaced, never appended to), and the host's
// text files are read as DOS wrote them (CR LF lines, Ctrl-Z ends the text).
#include <string>
#include <vector>

#include "door/core/textfile.h"
#include "door/platform/recordfile.h"

namespace volmar {

// Opens a host path on `file`, emptying whatever the file held.
void createRecordFile(RecordFile& file, const std::string& hostPath, int recordLength = 128);

// The lines of a text file without their line ends. A missing file is
// error 53.
std::vector<std::string> readTextLines(const std::string& hostPath);

// Removes a file; a missing file is no error.
void removeFile(const std::string& hostPath);

}  // namespace volmar
