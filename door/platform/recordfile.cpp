#include "door/platform/recordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "door/core/errors.h"

namespace volmar {

int64_t roundHalfEven(double value) {
  // Ties go to the even neighbour whatever rounding mode the process is in.
  double down = std::floor(value);
  double diff = value - down;
  if (diff > 0.5) return static_cast<int64_t>(down) + 1;
  if (diff < 0.5) return static_cast<int64_t>(down);
  int64_t d = static_cast<int64_t>(down);
  return d % 2 == 0 ? d : d + 1;
}

int openErrorNumber(const std::string& hostPath, int err) {
  if (err == ENOENT) {
    // A missing folder on the way is "path not found", a missing file in an
    // existing folder "file not found".
    size_t slash = hostPath.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERR_PATH_NOT_FOUND;
    return ERR_FILE_NOT_FOUND;
  }
  return errorFromErrno(err);
}

RecordFile::~RecordFile() { close(); }

void RecordFile::open(const std::string& hostPath, int recordLength, bool create, bool readOnly) {
  close();
  int flags = readOnly ? O_RDONLY : O_RDWR;
  if (create && !readOnly) flags |= O_CREAT;
  int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) throw DoorError(openErrorNumber(hostPath, errno), "cannot open " + hostPath);
  fd_ = fd;
  reclen_ = recordLength > 0 ? recordLength : 128;
  path_ = hostPath;
}

void RecordFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t RecordFile::length() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) throw DoorError(ERR_DEVICE_IO, "cannot stat " + path_);
  return st.st_size;
}

int RecordFile::recordCount() const {
  return static_cast<int>(roundHalfEven(static_cast<double>(length()) / reclen_));
}

std::string RecordFile::read(int64_t recordNumber) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  if (recordNumber < 1) throw DoorError(63, "bad record number");
  std::string rec(reclen_, '\0');
  off_t offset = static_cast<off_t>(recordNumber - 1) * reclen_;
  size_t got = 0;
  while (got < rec.size()) {
    ssize_t n = ::pread(fd_, rec.data() + got, rec.size() - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DoorError(errorFromErrno(errno), "cannot read " + path_);
    }
    if (n == 0) break;  // past the end: the rest stays NUL
    got += static_cast<size_t>(n);
  }
  return rec;
}

void RecordFile::write(int64_t recordNumber, const std::string& data) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  if (recordNumber < 1) throw DoorError(63, "bad record number");
  std::string rec = data;
  rec.resize(reclen_, ' ');
  off_t offset = static_cast<off_t>(recordNumber - 1) * reclen_;
  size_t put = 0;
  while (put < rec.size()) {
    ssize_t n = ::pwrite(fd_, rec.data() + put, rec.size() - put, offset + static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DoorError(errorFromErrno(errno), "cannot write " + path_);
    }
    put += static_cast<size_t>(n);
  }
}

void RecordFile::append(const std::string& bytes) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw DoorError(errorFromErrno(errno), "cannot seek " + path_);
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + put, bytes.size() - put, end + static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DoorError(errorFromErrno(errno), "cannot write " + path_);
    }
    put += static_cast<size_t>(n);
  }
}

// Open-file-description locks: held by this handle, so two handles of one
// process exclude each other like two processes do, and closing some other
// handle of the same file does not drop them (as it would a classic POSIX
// lock). Kernels without them get classic locks.
static void lockRange(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  int cmd = F_OFD_SETLKW;
  while (fcntl(fd, cmd, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL && cmd == F_OFD_SETLKW) {
      cmd = F_SETLKW;
      continue;
    }
    // A file system without locks is used unlocked.
    return;
  }
}

void RecordFile::lockRecords(int64_t first, int64_t count) {
  if (fd_ < 0) return;
  lockRange(fd_, F_WRLCK, static_cast<off_t>(first - 1) * reclen_, static_cast<off_t>(count) * reclen_);
}

void RecordFile::unlockRecords(int64_t first, int64_t count) {
  if (fd_ < 0) return;
  lockRange(fd_, F_UNLCK, static_cast<off_t>(first - 1) * reclen_, static_cast<off_t>(count) * reclen_);
}

}  // namespace volmar
