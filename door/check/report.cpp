#include "door/check/report.h"

#include "common/text.h"

namespace volmar::installcheck {

namespace {
// Zero takes the plural too: 0 gives "0 errors", 1 gives "1 error".
std::string counted(int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }
}  // namespace

// Texts from the files checked may hold control bytes: shown as ^ and a
// letter, they can neither act on the terminal nor split the finding's line.
void Report::line(const char* kind, const std::string& where, const std::string& what, const std::string& todo) {
  out_ << kind << ": " << caretForm(where) << ": " << caretForm(what);
  if (!todo.empty()) out_ << "; " << caretForm(todo);
  out_ << "\n";
}

void Report::error(const std::string& where, const std::string& what, const std::string& todo) {
  ++errors_;
  line("error", where, what, todo);
}

void Report::warning(const std::string& where, const std::string& what, const std::string& todo) {
  ++warnings_;
  line("warning", where, what, todo);
}

void Report::summary(int doorFolders, const std::string& node) {
  out_ << "volmar-check: " << counted(doorFolders, "door folder");
  if (!node.empty()) out_ << " for node " << node;
  out_ << ": " << counted(errors_, "error") << ", " << counted(warnings_, "warning");
  // Warnings do not hold back the ready mark; a single error does.
  out_ << (errors_ == 0 ? " (ready for callers)" : "") << "\n";
}

}  // namespace volmar::installcheck
