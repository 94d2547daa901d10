#include "door/platform/file_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "door/platform/fdio.h"
#include "door/platform/plainfile.h"

namespace volmar {

FileConsole::FileConsole(const std::string& path, size_t maxBytes) : maxBytes_(maxBytes) {
  if (path.empty()) return;
  // Read access too: dropping the oldest part keeps the newest. The file
  // sits in a folder the callers' accounts may share, so a link put in its
  // place is not followed: the caller's screens go to this file only.
  fd_ = openUnlinkedForAppend(path, O_RDWR, 0660);
  if (fd_ < 0)
    throw DoorError(errorFromErrno(errno), "cannot open the console file " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) == 0) size_ = static_cast<size_t>(st.st_size);
}

FileConsole::~FileConsole() { close(); }

void FileConsole::write(const std::string& bytes) {
  if (fd_ < 0) return;
  const char* data = bytes.data();
  size_t size = bytes.size();
  if (size_ + size > maxBytes_) {
    // A single write of more than half the maximum keeps its newest part.
    if (size > maxBytes_ / 2) {
      data += size - maxBytes_ / 2;
      size = maxBytes_ / 2;
    }
    dropOldest(size);
    if (fd_ < 0) return;
  }
  if (!writeAllFd(fd_, data, size)) close();
  else size_ += size;
}

void FileConsole::dropOldest(size_t incoming) {
  // What stays: the newest part, from the start of a line, that leaves the
  // file at half its maximum once the new bytes are in.
  const size_t half = maxBytes_ / 2;
  size_t keep = incoming < half ? std::min(half - incoming, size_) : 0;
  std::string tail(keep, '\0');
  if (keep > 0) {
    ssize_t n = ::pread(fd_, tail.data(), keep, static_cast<off_t>(size_ - keep));
    tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    size_t line = tail.find('\n');
    tail.erase(0, line == std::string::npos ? tail.size() : line + 1);
  }
  if (::ftruncate(fd_, 0) != 0 || !writeAllFd(fd_, tail.data(), tail.size())) {
    close();
    return;
  }
  size_ = tail.size();
}

void FileConsole::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace volmar
