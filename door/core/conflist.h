#pragma once
// VOLMAR.LST, the conference list: number and name pairs separated by commas
// or line ends (a name may be quoted). The door reads it at start-up and the
// installation check reads it the same way, through this reader.
#include <string>

#include "door/core/textfile.h"

namespace volmar {

class ConferenceListReader {
 public:
  // Reads the whole list at a host path; a missing file is error 53.
  explicit ConferenceListReader(const std::string& hostPath, Taken taken = Taken::AnyFile) : file_(hostPath, taken) {}

  // The next pair's number, rounded to a whole one; false at the end of the
  // list. The caller decides whether the number fits before the name is read.
  bool nextNumber(double& number);
  // That number as the list writes it.
  const std::string& numberText() const { return numberText_; }
  // The pair's name, upper-cased; error 62 when the list ends after the number.
  std::string name();

 private:
  TextFile file_;
  std::string numberText_;
};

}  // namespace volmar
