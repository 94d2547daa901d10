#pragma once
// Reading the door's plain-text files the way the door has always read them:
// whole lines, or data items separated by commas and line ends (a text item
// may be quoted). Reading past the end is error 62.
#include <string>

namespace volmar {

// Which files a read takes: any plain file, or only one a trusted account
// alone can have written (see openTrustedFile), for the files that tell the
// door what to run, where to write and who the caller is.
enum class Taken { AnyFile, TrustedOnly };

// The bytes of a whole file at a host path; a missing file is error 53
// (other failures follow errno), anything but a plain file error 75, an
// untrusted one (when only trusted are taken) an UntrustedFileError.
std::string readWholeFile(const std::string& hostPath, Taken taken = Taken::AnyFile);

// What a text file says, read past what editors put around it: the UTF-8
// byte-order mark some write at its start. (The end-of-file mark ^Z ends the
// text wherever it stands; the readers below stop there.)
std::string withoutByteOrderMark(std::string bytes);

// The text of a whole file: its byte-order mark read past, and nothing from
// its first ^Z on. Failures as readWholeFile.
std::string readTextFile(const std::string& hostPath, Taken taken = Taken::AnyFile);

// Writes a whole file into a file made anew (see createNewFile): an old one
// of the name goes, a link put there is never written through.
void writeWholeFile(const std::string& hostPath, const std::string& bytes);

// Writes every byte to an open descriptor (the path names it in errors); on a
// failure the descriptor is closed and the error thrown.
void writeAll(int fd, const std::string& bytes, const std::string& hostPath);

class TextFile {
 public:
  // Reads the whole file at a host path; a missing file is error 53 (other
  // failures follow errno).
  explicit TextFile(const std::string& hostPath, Taken taken = Taken::AnyFile);

  // Nothing left but an end-of-file mark (^Z) or nothing at all.
  bool atEnd() const;
  // Nothing left but blanks, line ends and an end-of-file mark: a list that
  // ends with an empty line has ended.
  bool atEndOfData() const;

  // The next line without its line end (CR LF, LF or CR).
  std::string readLine();
  // The next text item: up to a comma or a line end, leading blanks skipped
  // and trailing ones removed; a quoted item runs to its closing quote.
  std::string readItem();
  // The next numeric item's value (the number at its start; 0 when none).
  // Empty lines before it are skipped.
  double readNumber();
  // The same item's own text (what readNumber takes the value of).
  std::string readNumberText();

 private:
  bool endAt(size_t pos) const { return pos >= data_.size() || data_[pos] == '\x1a'; }
  void skipSeparator();
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace volmar
