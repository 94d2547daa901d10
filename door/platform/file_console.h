#pragma once
// The console of a door whose own terminal is the caller's line: the sysop's
// view is a file that gets every byte the caller was sent, appended, or
// nothing at all. There is no local keyboard. The file holds at most a
// given size: a write that would take it past that first drops its oldest
// part, keeping the newest half of the size from the start of a line, so
// the newest of what callers saw is always there.
#include <string>

#include "door/platform/console.h"

namespace volmar {

class FileConsole : public Console {
 public:
  // An empty path shows nothing. Throws DoorError when the file cannot be
  // opened for appending (it is created as the umask allows, which the door
  // keeps to its own account or group: it holds what the caller saw).
  static constexpr size_t kDefaultMaxBytes = 1024 * 1024;
  explicit FileConsole(const std::string& path, size_t maxBytes = kDefaultMaxBytes);
  ~FileConsole() override;
  FileConsole(const FileConsole&) = delete;
  FileConsole& operator=(const FileConsole&) = delete;
  // The bytes as they are; a file that stops taking them (a full disk) is
  // given up, the session goes on.
  void write(const std::string& bytes) override;
  int readKey() override { return -1; }
  void close() override;

 private:
  void dropOldest(size_t incoming);
  int fd_ = -1;
  size_t maxBytes_;
  size_t size_ = 0;  // what the file holds
};

}  // namespace volmar
