#pragma once
// File helpers of the packet builder: packet files are created anew (an old
// file of the same name is replaced, never appended to), and the host's
// text files are read as DOS wrote them (CR LF lines, Ctrl-Z ends the text).
#include <string>
#include <vector>

#include "door/core/textfile.h"
#include "door/platform/dospath.h"
#include "door/platform/recordfile.h"

namespace volmar {

// Opens a file made anew at a host path on `file` (whatever had the name
// goes; a link put there is removed, never written through).
void createRecordFile(RecordFile& file, const std::string& hostPath, int recordLength = 128);

// The lines of a text file without their line ends. A missing file is
// error 53.
std::vector<std::string> readTextLines(const std::string& hostPath);
// The lines of a text already read (CR LF, LF or a lone CR end a line).
std::vector<std::string> textLines(const std::string& text);

}  // namespace volmar
