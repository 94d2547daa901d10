/*
 * Loads a text file whole into memory and hands out lines, items and numbers by moving one
 * position forward through it. The bytes come from readWholeFile and lose their byte-order mark;
 * TextFile keeps a ^Z in its data and lets endAt stop there, while readTextFile cuts the text at
 * it. Each read also consumes the separator after what it returns, so the different reads can be
 * mixed on one file.
 */
#include "door/core/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/text.h"
#include "door/platform/plainfile.h"

namespace volmar {

std::string readWholeFile(const std::string& hostPath, Taken taken) {
  int fd = taken == Taken::TrustedOnly ? openTrustedFile(hostPath) : openPlainFile(hostPath, O_RDONLY);
  if (fd < 0) throw DoorError(errorFromErrno(errno), "cannot open " + hostPath);
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may change errno before the error is built from it.
      int err = errno;
      ::close(fd);
      throw DoorError(errorFromErrno(err), "cannot read " + hostPath);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::string withoutByteOrderMark(std::string bytes) {
  // compare stops at the end of the text, so one shorter than three bytes simply does not match.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

std::string readTextFile(const std::string& hostPath, Taken taken) {
  std::string text = withoutByteOrderMark(readWholeFile(hostPath, taken));
  size_t eof = text.find('\x1a');
  if (eof != std::string::npos) text.resize(eof);
  return text;
}

void writeAll(int fd, const std::string& bytes, const std::string& hostPath) {
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw DoorError(errorFromErrno(err), "cannot write " + hostPath);
    }
    // A write may take only part of the bytes; the next one goes on from there.
    put += static_cast<size_t>(n);
  }
}

void writeWholeFile(const std::string& hostPath, const std::string& bytes) {
  int fd = createNewFile(hostPath);
  writeAll(fd, bytes, hostPath);
  // Some write errors show only at close. When writeAll throws it has already closed fd, so this
  // line never closes it twice.
  if (::close(fd) != 0) throw DoorError(errorFromErrno(errno), "cannot write " + hostPath);
}

TextFile::TextFile(const std::string& hostPath, Taken taken)
    : data_(withoutByteOrderMark(readWholeFile(hostPath, taken))) {}

bool TextFile::atEnd() const { return endAt(pos_); }

bool TextFile::atEndOfData() const {
  size_t p = pos_;
  while (!endAt(p) && (data_[p] == ' ' || data_[p] == '\t' || data_[p] == '\r' || data_[p] == '\n')) ++p;
  return endAt(p);
}

std::string TextFile::readLine() {
  if (atEnd()) throw DoorError(ERR_PAST_END, "input past end of file");
  size_t start = pos_;
  while (!endAt(pos_) && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
  std::string line = data_.substr(start, pos_ - start);
  // CR LF counts as one line end, but LF CR as two: "a\n\rb" reads as "a", "" and "b".
  if (!endAt(pos_) && data_[pos_] == '\r') ++pos_;
  if (!endAt(pos_) && data_[pos_] == '\n') ++pos_;
  return line;
}

// Past the rest of an item: through the comma, or through the line end.
void TextFile::skipSeparator() {
  while (!endAt(pos_) && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
  // At most one separator is taken, so "a,,b" gives "a", "" and "b".
  if (endAt(pos_)) return;
  if (data_[pos_] == ',') {
    ++pos_;
  } else if (data_[pos_] == '\r') {
    ++pos_;
    if (!endAt(pos_) && data_[pos_] == '\n') ++pos_;
  } else if (data_[pos_] == '\n') {
    ++pos_;
  }
}

std::string TextFile::readItem() {
  if (atEnd()) throw DoorError(ERR_PAST_END, "input past end of file");
  while (!endAt(pos_) && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
  std::string item;
  if (!endAt(pos_) && data_[pos_] == '"') {
    ++pos_;
    // A comma inside the quotes belongs to the item; a missing closing quote ends it at the line
    // end.
    while (!endAt(pos_) && data_[pos_] != '"' && data_[pos_] != '\r' && data_[pos_] != '\n')
      item += data_[pos_++];
    if (!endAt(pos_) && data_[pos_] == '"') ++pos_;
    // Anything between the closing quote and the separator is dropped.
    while (!endAt(pos_) && data_[pos_] != ',' && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
  } else {
    while (!endAt(pos_) && data_[pos_] != ',' && data_[pos_] != '\r' && data_[pos_] != '\n')
      item += data_[pos_++];
    item = trimRight(item);
    while (!item.empty() && item.back() == '\t') item.pop_back();
  }
  skipSeparator();
  return item;
}

double TextFile::readNumber() { return textValue(readNumberText()); }

std::string TextFile::readNumberText() {
  while (!endAt(pos_) && (data_[pos_] == ' ' || data_[pos_] == '\t' || data_[pos_] == '\r' ||
                          data_[pos_] == '\n'))
    ++pos_;
  if (atEnd()) throw DoorError(ERR_PAST_END, "input past end of file");
  std::string token;
  // A blank ends a number too: "5 6" gives "5", then "6". A comma standing first gives an empty
  // text.
  while (!endAt(pos_) && data_[pos_] != ',' && data_[pos_] != ' ' && data_[pos_] != '\t' &&
         data_[pos_] != '\r' && data_[pos_] != '\n')
    token += data_[pos_++];
  skipSeparator();
  return token;
}

}  // namespace volmar
