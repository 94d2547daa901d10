#include "door/packet/workfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "door/core/errors.h"
#include "door/core/textfile.h"

namespace volmar {

void createRecordFile(RecordFile& file, const std::string& hostPath, int recordLength) {
  file.open(hostPath, recordLength);
  if (::ftruncate(file.fd(), 0) != 0) {
    int err = errno;
    file.close();
    throw DoorError(errorFromErrno(err), "cannot empty " + hostPath);
  }
}

std::vector<std::string> readTextLines(const std::string& hostPath) {
  std::string text = readWholeFile(hostPath);

  // Ctrl-Z marks the end of a DOS text file.
  size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.resize(eof);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

void removeFile(const std::string& hostPath) { ::unlink(hostPath.c_str()); }

}  // namespace volmar
