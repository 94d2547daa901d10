#include "recast/recast.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/profile_layout.h"
#include "common/text.h"

namespace volmar::recast {

namespace {

using namespace volmar::profile;

// Of each 15-character old group only the name (columns 1-7) and the scan
// type (columns 11-13) are carried over; 8-10 and 14-15 are dropped.
constexpr size_t kOldNameWidth = 7;
constexpr size_t kOldScanOffset = 10;
constexpr size_t kOldScanWidth = 3;

const std::string kBlankRecord(kRecordLength, ' ');

struct FileError {
  std::string message;
};

std::string failure(const std::string& what, const std::string& name, int err) {
  return what + " " + name + ": " + std::strerror(err);
}

// The old file, read as 80-byte records numbered from 1. Whatever lies past
// its end (a missing file has no records at all) reads as blanks, so a cut
// block ends its conference data there, as a blank record would.
class OldProfile {
 public:
  explicit OldProfile(const std::string& name) : name_(name) {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ENOENT) return;
      throw FileError{failure("cannot open", name, errno)};
    }
    if (::fstat(fd_, &st_) != 0) throw FileError{failure("cannot read", name, errno)};
    if (S_ISDIR(st_.st_mode)) throw FileError{failure("cannot read", name, EISDIR)};
  }
  ~OldProfile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OldProfile(const OldProfile&) = delete;
  OldProfile& operator=(const OldProfile&) = delete;

  bool exists() const { return fd_ >= 0; }
  const struct stat& status() const { return st_; }
  long long length() const { return fd_ >= 0 ? static_cast<long long>(st_.st_size) : 0; }

  std::string record(long long number) const {
    std::string r(kRecordLength, ' ');
    if (fd_ < 0) return r;
    off_t offset = static_cast<off_t>((number - 1) * kRecordLength);
    size_t got = 0;
    while (got < r.size()) {
      ssize_t n = ::pread(fd_, r.data() + got, r.size() - got, offset + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError{failure("cannot read", name_, errno)};
      }
      if (n == 0) break;  // end of file: the rest stays blank
      got += static_cast<size_t>(n);
    }
    return r;
  }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat st_ {};
};

// The new file, written as a plain stream of 80-byte records.
class NewProfile {
 public:
  explicit NewProfile(const std::string& name) : name_(name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw FileError{failure("cannot create", name, errno)};
  }
  ~NewProfile() {
    if (fd_ >= 0) ::close(fd_);
  }
  NewProfile(const NewProfile&) = delete;
  NewProfile& operator=(const NewProfile&) = delete;

  void write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError{failure("cannot write", name_, errno) + " (the new file is incomplete)"};
      }
      done += static_cast<size_t>(n);
    }
  }

  void close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
      throw FileError{failure("cannot write", name_, errno) + " (the new file is incomplete)"};
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// One caller's block: the header at record `first` of the old file, its
// conference data in the 51 records after it. Returns the 33 new records.
std::string convertBlock(const OldProfile& old, long long first) {
  std::string out = old.record(first);
  out.reserve(static_cast<size_t>(kBlockRecords) * kRecordLength);

  int count = 0;  // conference records written for this block
  std::string collection;
  const long long last = first + kOldBlockRecords - 1;
  for (long long number = first + 1; number <= last && count < kConferenceRecords; ++number) {
    std::string r = old.record(number);
    if (r == kBlankRecord) break;  // the end of this caller's conference data
    for (int g = 0; g < kOldGroupsPerRecord && count < kConferenceRecords; ++g) {
      std::string group = r.substr(static_cast<size_t>(g) * kOldGroupWidth, kOldGroupWidth);
      collection += group.substr(0, kOldNameWidth);
      collection += group.substr(kOldScanOffset, kOldScanWidth);
      if (collection.size() == static_cast<size_t>(kRecordLength)) {
        out += collection;
        collection.clear();
        ++count;
      }
    }
  }
  // The groups collected when the data ended are kept, padded to a full
  // record. A full old block holds 255 groups, one short of the 256 of a new
  // block, so the last conference of such a block is padded blank in the same
  // way, without reading into the next caller's header. The rest is blank.
  while (count < kConferenceRecords) {
    out += padRight(collection, kRecordLength);
    collection.clear();
    ++count;
  }
  return out;
}

int convert(const std::string& oldName, const std::string& newName, std::ostream& screen,
            std::ostream& errors) {
  OldProfile old(oldName);
  if (old.exists()) {
    // Creating the new file truncates it: refuse before that when both names
    // reach the same file, also through a link.
    struct stat st {};
    if (::stat(newName.c_str(), &st) == 0 && st.st_dev == old.status().st_dev &&
        st.st_ino == old.status().st_ino) {
      errors << "RECAST: " << oldName << " and " << newName
             << " are the same file; nothing was changed\n";
      return kExitFailed;
    }
  }

  NewProfile out(newName);
  if (!old.exists())
    errors << "RECAST: " << oldName << " not found; " << newName << " is left empty\n";

  // A block starts at every 52nd record while its number does not exceed
  // the file's length in records, taken as an exact quotient (4,200 bytes
  // are 52.5 records and hold one block): a block starts only where its
  // header record is complete.
  const long long length = old.length();
  for (long long first = 1; first * kRecordLength <= length; first += kOldBlockRecords) {
    std::string block = convertBlock(old, first);
    out.write(block);
    screen << block.substr(0, 35) << '\n';
  }
  out.close();
  screen.flush();
  return kExitOk;
}

}  // namespace

std::string joinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

int runRecast(const std::string& commandLine, std::ostream& screen, std::ostream& errors) {
  size_t blank = commandLine.find(' ');
  if (blank == std::string::npos || blank == 0 || blank + 1 == commandLine.size()) {
    screen << kClearScreen << '\a' << kUsage << '\n';
    screen.flush();
    return kExitUsage;
  }
  std::string oldName = commandLine.substr(0, blank);
  std::string newName = commandLine.substr(blank + 1);
  screen << kClearScreen;
  screen.flush();
  try {
    return convert(oldName, newName, screen, errors);
  } catch (const FileError& e) {
    screen.flush();
    errors << "RECAST: " << e.message << '\n';
    return kExitFailed;
  }
}

}  // namespace volmar::recast
