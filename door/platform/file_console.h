#pragma once
// The console of a door whose own terminal is the caller's line: the sysop's
// view is a file that gets every byte the caller was sent, appended, or
// nothing at all. There is no local keyboard.
#include <string>

#include "door/platform/console.h"

namespace volmar {

class FileConsole : public Console {
 public:
  // An empty path shows nothing. Throws DoorError when the file cannot be
  // opened for appending (it is created, readable by its owner only: it
  // holds what the caller saw).
  explicit FileConsole(const std::string& path);
  ~FileConsole() override;
  FileConsole(const FileConsole&) = delete;
  FileConsole& operator=(const FileConsole&) = delete;
  // The bytes as they are; a file that stops taking them (a full disk) is
  // given up, the session goes on.
  void write(const std::string& bytes) override;
  int readKey() override { return -1; }
  void close() override;

 private:
  int fd_ = -1;
};

}  // namespace volmar
