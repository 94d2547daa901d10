/*
 * Compresses files ahead of time and keeps the raw deflate data in memory, keyed by path, with the
 * CRC and the file state it was made from. A lookup compares that state with the file on disk and
 * hands out the data only when both agree. A file that cannot be read or compressed simply has no
 * entry.
 */
#include "door/platform/deflatedfiles.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>

namespace volmar {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The whole of a plain file, with the state it was read in; false when it
// cannot be read whole.
bool readPlain(const std::string& path, std::string& bytes, struct stat& st) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; O_NOFOLLOW refuses a
  // symbolic link as the last path component.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    struct stat after {};
    // The second fstat catches a file that changed while it was being read.
    ok = got == bytes.size() && ::fstat(fd, &after) == 0 && sameFile(st, after);
  }
  ::close(fd);
  return ok;
}

}  // namespace

void DeflatedFiles::deflate(const std::string& hostPath, int level) {
  // Erased first, so each early return below leaves no stale entry.
  files_.erase(hostPath);
  std::string bytes;
  Entry e;
  if (!readPlain(hostPath, bytes, e.st)) return;
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) return;
  e.deflated.resize(libdeflate_deflate_compress_bound(c, bytes.size()));
  const size_t n = libdeflate_deflate_compress(c, bytes.data(), bytes.size(), e.deflated.data(), e.deflated.size());
  libdeflate_free_compressor(c);
  if (n == 0) return;
  e.deflated.resize(n);
  e.crc = libdeflate_crc32(0, bytes.data(), bytes.size());
  files_.emplace(hostPath, std::move(e));
}

bool DeflatedFiles::find(const std::string& hostPath, Member& out) const {
  auto it = files_.find(hostPath);
  struct stat now {};
  if (it == files_.end() || ::stat(hostPath.c_str(), &now) != 0 || !sameFile(now, it->second.st)) return false;
  // Points into the stored entry, without a copy: it must not be used after this path is deflated
  // again.
  out.deflated = &it->second.deflated;
  out.size = static_cast<uint64_t>(it->second.st.st_size);
  out.crc = it->second.crc;
  out.mtime = it->second.st.st_mtim.tv_sec;
  return true;
}

}  // namespace volmar
