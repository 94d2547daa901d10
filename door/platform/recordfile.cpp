#include "door/platform/recordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/errors.h"
#include "door/platform/plainfile.h"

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

namespace {

// The handles of this process that read through a window, so that a write
// through any handle reaches every window on the same file.
std::mutex windowsMutex;
std::vector<RecordFile*> windowedHandles;

void forget(RecordFile* handle) {
  std::lock_guard<std::mutex> hold(windowsMutex);
  windowedHandles.erase(std::remove(windowedHandles.begin(), windowedHandles.end(), handle), windowedHandles.end());
}

}  // namespace

RecordFile::~RecordFile() {
  try {
    close();
  } catch (const DoorError&) {
    // A failure to write the last appends is the caller's to see through
    // close(); a handle that simply goes away cannot report it.
  }
}

void RecordFile::open(const std::string& hostPath, int recordLength, bool create, bool readOnly) {
  close();
  int flags = readOnly ? O_RDONLY : O_RDWR;
  if (create && !readOnly) flags |= O_CREAT;
  struct stat st {};
  int fd = openPlainFile(hostPath, flags, 0666, &st);
  if (fd < 0) throw DoorError(openErrorNumber(hostPath, errno), "cannot open " + hostPath);
  fd_ = fd;
  reclen_ = recordLength > 0 ? recordLength : 128;
  path_ = hostPath;
  // Which file this is, from the open's own look at it.
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  identified_ = true;
}

void RecordFile::create(const std::string& hostPath, int recordLength) {
  close();
  int fd = -1;
  try {
    fd = createNewFile(hostPath, O_RDWR);
  } catch (const NotPlainFileError&) {
    throw;
  } catch (const DoorError& e) {
    throw DoorError(e.number == ERR_FILE_NOT_FOUND ? openErrorNumber(hostPath, ENOENT) : e.number, e.what());
  }
  fd_ = fd;
  reclen_ = recordLength > 0 ? recordLength : 128;
  path_ = hostPath;
}

void RecordFile::close() {
  if (fd_ < 0) return;
  std::exception_ptr failure;
  try {
    flush();
  } catch (const DoorError&) {
    failure = std::current_exception();
  }
  if (windowed_ || kept_) forget(this);
  ::close(fd_);
  fd_ = -1;
  identified_ = windowed_ = buffered_ = writesBuffered_ = false;
  windowValid_ = 0;
  window_ = {};
  pending_ = {};
  held_ = {};
  kept_ = 0;
  keptValid_ = false;
  sink_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

void RecordFile::readThroughWindow() {
  if (fd_ < 0 || windowed_) return;
  identify();
  window_.resize(kWindowBytes);
  windowValid_ = 0;
  windowed_ = true;
  std::lock_guard<std::mutex> hold(windowsMutex);
  windowedHandles.push_back(this);
}

void RecordFile::bufferAppends() {
  if (fd_ < 0) return;
  buffered_ = true;
  pending_.reserve(kAppendBytes);
}

void RecordFile::bufferWrites() {
  if (fd_ >= 0) writesBuffered_ = true;
}

void RecordFile::keepRecord(int64_t recordNumber) {
  if (fd_ < 0) return;
  kept_ = recordNumber;
  keptValid_ = false;
  if (windowed_) return;
  // Writes through any handle reach the kept record as they reach windows.
  identify();
  std::lock_guard<std::mutex> hold(windowsMutex);
  windowedHandles.push_back(this);
}

void RecordFile::identify() {
  if (identified_) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  identified_ = true;
}

int64_t RecordFile::length() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) throw DoorError(ERR_DEVICE_IO, "cannot stat " + path_);
  const int64_t size = held_.empty() ? st.st_size : std::max<int64_t>(st.st_size, heldAt_ + static_cast<int64_t>(held_.size()));
  return size + static_cast<int64_t>(pending_.size());
}

int RecordFile::recordCount() const {
  return static_cast<int>(roundHalfEven(static_cast<double>(length()) / reclen_));
}

size_t RecordFile::readAt(off_t offset, char* into, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd_, into + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DoorError(errorFromErrno(errno), "cannot read " + path_);
    }
    if (n == 0) break;  // past the end
    got += static_cast<size_t>(n);
    bytesFromKernel_ += n;
    // A file gives less than was asked only where it ends: asking again
    // would only hear so.
    if (static_cast<size_t>(n) < size - (got - static_cast<size_t>(n))) break;
  }
  return got;
}

std::string RecordFile::read(int64_t recordNumber) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  if (recordNumber < 1) throw DoorError(63, "bad record number");
  flush();
  if (recordNumber == kept_ && keptValid_) return keptBytes_;
  std::string rec(reclen_, '\0');  // past the end the rest stays NUL
  const off_t offset = static_cast<off_t>(recordNumber - 1) * reclen_;
  if (recordNumber == kept_ || !windowed_ || rec.size() > window_.size()) {
    readAt(offset, rec.data(), rec.size());
    if (recordNumber == kept_) {
      keptBytes_ = rec;
      keptValid_ = true;
    }
    return rec;
  }
  const bool inside = offset >= windowStart_ &&
                      offset + static_cast<off_t>(rec.size()) <= windowStart_ + static_cast<off_t>(windowValid_);
  if (!inside) {
    // A read that carries on where the window ends, or a little past it,
    // is part of a run. A read anywhere else (a search probing the file)
    // takes its record only, and so do the first reads of a run (a probe
    // reads on to the next header, a few records); from there each read of
    // the run takes twice what the last one took, up to the whole window.
    // So a front-to-back scan costs a few large reads and a search little
    // more than what it looks at.
    const off_t end = windowStart_ + static_cast<off_t>(windowValid_);
    const off_t gap = offset - end;
    const bool run = windowValid_ > 0 && gap >= 0 &&
                     gap <= static_cast<off_t>(std::max(readSize_, kRunGapBytes));
    runReads_ = run ? runReads_ + 1 : 0;
    readSize_ = runReads_ > kSingleReads ? std::min(window_.size(), std::max(readSize_ * 2, rec.size())) : rec.size();
    // The window moves to start at this record; bytes the file does not
    // hold yet are not kept, so they are read again next time.
    windowValid_ = 0;
    windowStart_ = offset;
    windowValid_ = readAt(offset, window_.data(), readSize_);
  }
  const size_t from = static_cast<size_t>(offset - windowStart_);
  std::memcpy(rec.data(), window_.data() + from, std::min(rec.size(), windowValid_ - from));
  return rec;
}

void RecordFile::writeAt(off_t offset, const char* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::pwrite(fd_, data + put, size - put, offset + static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DoorError(errorFromErrno(errno), "cannot write " + path_);
    }
    put += static_cast<size_t>(n);
  }
  patchWindows(offset, data, size);
}

void RecordFile::patchWindows(off_t offset, const char* data, size_t size) {
  std::lock_guard<std::mutex> hold(windowsMutex);
  if (windowedHandles.empty()) return;
  identify();
  if (!identified_) return;
  for (RecordFile* h : windowedHandles)
    if (h->dev_ == dev_ && h->ino_ == ino_) h->patchWindow(offset, data, size);
}

void RecordFile::patchWindow(off_t offset, const char* data, size_t size) {
  if (keptValid_) {
    const off_t keptAt = static_cast<off_t>(kept_ - 1) * reclen_;
    const off_t from = std::max(offset, keptAt);
    const off_t to = std::min(offset + static_cast<off_t>(size), keptAt + static_cast<off_t>(keptBytes_.size()));
    if (from < to)
      std::memcpy(keptBytes_.data() + (from - keptAt), data + (from - offset), static_cast<size_t>(to - from));
  }
  off_t from = std::max(offset, windowStart_);
  off_t to = std::min(offset + static_cast<off_t>(size), windowStart_ + static_cast<off_t>(windowValid_));
  if (from >= to) return;
  std::memcpy(window_.data() + (from - windowStart_), data + (from - offset), static_cast<size_t>(to - from));
}

void RecordFile::write(int64_t recordNumber, const std::string& data) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  if (recordNumber < 1) throw DoorError(63, "bad record number");
  flushAppends();
  std::string rec = data;
  rec.resize(reclen_, ' ');
  if (sink_) sink_->changedInPlace();
  const off_t offset = static_cast<off_t>(recordNumber - 1) * reclen_;
  if (writesBuffered_) {
    if (held_.empty() || offset != heldAt_ + static_cast<off_t>(held_.size())) {
      flushHeld();
      heldAt_ = offset;
    }
    held_ += rec;
    if (held_.size() >= kAppendBytes) flushHeld();
    return;
  }
  writeAt(offset, rec.data(), rec.size());
}

void RecordFile::writeField(int64_t recordNumber, size_t at, const std::string& bytes) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  if (recordNumber < 1) throw DoorError(63, "bad record number");
  if (at >= static_cast<size_t>(reclen_)) return;
  flush();
  size_t size = std::min(bytes.size(), static_cast<size_t>(reclen_) - at);
  if (sink_) sink_->changedInPlace();
  writeAt(static_cast<off_t>(recordNumber - 1) * reclen_ + static_cast<off_t>(at), bytes.data(), size);
}

void RecordFile::append(const std::string& bytes) {
  if (fd_ < 0) throw DoorError(ERR_DEVICE_IO, "file not open");
  flushHeld();
  if (buffered_) {
    pending_ += bytes;
    if (pending_.size() >= kAppendBytes) flush();
    return;
  }
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw DoorError(errorFromErrno(errno), "cannot seek " + path_);
  writeAt(end, bytes.data(), bytes.size());
  if (sink_) sink_->appended(bytes.data(), bytes.size());
}

void RecordFile::flush() {
  flushHeld();
  flushAppends();
}

void RecordFile::flushHeld() {
  if (held_.empty() || fd_ < 0) return;
  // Taken off first, as the appends are.
  std::string out;
  out.swap(held_);
  writeAt(heldAt_, out.data(), out.size());
}

void RecordFile::flushAppends() {
  if (pending_.empty() || fd_ < 0) return;
  // Taken off first: bytes that failed to go out are not tried again.
  std::string out;
  out.swap(pending_);
  pending_.reserve(kAppendBytes);
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw DoorError(errorFromErrno(errno), "cannot seek " + path_);
  writeAt(end, out.data(), out.size());
  if (sink_) sink_->appended(out.data(), out.size());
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
  flush();
  // What is read under the lock must come from the file as it is now.
  dropWindow();
  keptValid_ = false;
  lockRange(fd_, F_WRLCK, static_cast<off_t>(first - 1) * reclen_, static_cast<off_t>(count) * reclen_);
}

void RecordFile::unlockRecords(int64_t first, int64_t count) {
  if (fd_ < 0) return;
  // Whatever was written under the lock reaches the file before it goes.
  flush();
  lockRange(fd_, F_UNLCK, static_cast<off_t>(first - 1) * reclen_, static_cast<off_t>(count) * reclen_);
}

}  // namespace volmar
