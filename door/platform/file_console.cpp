#include "door/platform/file_console.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "door/core/errors.h"
#include "door/platform/fdio.h"

namespace volmar {

FileConsole::FileConsole(const std::string& path) {
  if (path.empty()) return;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0)
    throw DoorError(errorFromErrno(errno), "cannot open the console file " + path + ": " + std::strerror(errno));
}

FileConsole::~FileConsole() { close(); }

void FileConsole::write(const std::string& bytes) {
  if (fd_ >= 0 && !writeAllFd(fd_, bytes.data(), bytes.size())) close();
}

void FileConsole::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace volmar
