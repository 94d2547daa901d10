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
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

void removeFile(const std::string& hostPath) {
  ::unlink(hostPath.c_str());
  forgetResolvedPaths();
}

void restrictNewFiles(const Session& s) {
  std::string folder;
  try {
    folder = hostPath(s, s.HOMEDIR);
  } catch (const DoorError&) {
    folder.clear();  // an unknown drive: the start-up reports it
  }
  struct stat st {};
  const bool shared = !folder.empty() && ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0 &&
                      (st.st_mode & S_IWGRP) != 0;
  const mode_t before = ::umask(0);
  ::umask(before | (shared ? S_IRWXO : (S_IRWXG | S_IRWXO)));
}

void removeDownloadFiles(const Session& s) {
  // What the download's own end removes: the leftovers' patterns, and the
  // packet itself unless the session is local (its packet stays for the
  // sysop to take).
  std::vector<std::string> patterns = {"*.ndx", "*.bat", "*.zip", "*.dat", "*.msg", "news", "blt-0.*", "door.id", "*.ext"};
  if (s.COMPORT != "0") patterns.push_back("*.qwk");
  for (const auto& pattern : patterns) {
    std::vector<std::string> found;
    try {
      found = dosGlob(s, s.WORKDIR + pattern);
    } catch (const DoorError&) {
      return;  // no work folder to clean
    }
    for (const auto& path : found) removeFile(path);
  }
}

}  // namespace volmar
