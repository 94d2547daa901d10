/*
 * Creates record files and cuts host text into lines; reading a file and splitting its text are
 * separate steps, so text already in memory takes the same path.
 */
#include "door/packet/workfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "door/core/paths.h"
#include "door/core/session.h"
#include "door/core/textfile.h"

namespace volmar {

void createRecordFile(RecordFile& file, const std::string& hostPath, int recordLength) {
  file.create(hostPath, recordLength);
}

std::vector<std::string> readTextLines(const std::string& hostPath) { return textLines(readTextFile(hostPath)); }

std::vector<std::string> textLines(const std::string& text) {  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one line end, so "a\r\n\r\nb" gives "a", "" and "b". A line end closing the
    // text adds no empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace volmar
