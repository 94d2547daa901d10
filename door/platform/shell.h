#pragma once
// The command shell: runs the few fixed command forms the door hands it.
#include <string>

namespace volmar {

struct Session;

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs one command line and waits for it; the result is never reported
  // (the door looks at the files afterwards). Returns the errorlevel.
  virtual int run(Session& s, const std::string& commandLine) = 0;
};

// Carries every form out itself; nothing reaches /bin/sh.
class DosShell : public Shell {
 public:
  int run(Session& s, const std::string& commandLine) override;
  int errorlevel = 0;  // carried between the lines of a batch file
};

}  // namespace volmar
