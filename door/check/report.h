#pragma once
// What the installation check found: one line per finding, naming the file
// and the item, what is wrong and what to do about it. Errors are what would
// stop the door or fail a caller's session; warnings are what works but is
// likely not what the sysop meant.
#include <ostream>
#include <string>

namespace volmar::installcheck {

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

  // `where`: the file, and the item inside it ("VOLMAR.CFG item 16 (door
  // log)"); `what`: what is wrong; `todo`: what the sysop does about it.
  void error(const std::string& where, const std::string& what, const std::string& todo);
  void warning(const std::string& where, const std::string& what, const std::string& todo);

  int errors() const { return errors_; }
  int warnings() const { return warnings_; }
  // The last line: how many door folders were checked and what was found.
  void summary(int doorFolders, const std::string& node);

 private:
  void line(const char* kind, const std::string& where, const std::string& what, const std::string& todo);
  std::ostream& out_;
  int errors_ = 0;
  int warnings_ = 0;
};

}  // namespace volmar::installcheck
