/*
 * Turns a remembered chain into one block of bytes and back. The reader loads the file whole,
 * checks its mark and the closing CRC before it decodes a field, then walks the fields with a
 * cursor whose failure flag stays set, so one test covers many reads. The writer builds the bytes
 * in memory, adds the CRC and renames a finished file over the old copy. Both sides must keep the
 * same field order and widths. A bad copy reads as nothing, while a failed write throws.
 */
#include "door/host/headerindex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/text.h"
#include "door/platform/fdio.h"

namespace volmar {

namespace {

constexpr char kMagic[] = "VOLMARHX";
constexpr uint32_t kVersion = 1;
constexpr size_t kHeader = 128;
// A copy of more than this is no copy of ours: a message file of 99,999,999
// messages would need 800 MB, and no host holds one.
constexpr size_t kMostBytes = 256u * 1024 * 1024;

// Shifting rather than copying memory keeps the file the same on any machine: 0x01020304 goes out
// as 04 03 02 01.
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t crcOf(const std::string& bytes, size_t size) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(size)));
}

// Reads the copy's fields in order; any read past the end marks it bad.
class Reader {
 public:
  // Keeps a reference, so the string must outlive the reader.
  explicit Reader(const std::string& bytes) : b_(bytes) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == b_.size(); }
  // A failed read gives 0 and leaves the position alone, so a 0 means nothing until ok() has been
  // asked. At most 8 bytes fit the result.
  uint64_t take(int bytes) {
    if (at_ + static_cast<size_t>(bytes) > b_.size()) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    // Without the step through unsigned char, a byte such as 0x80 could be sign-extended and set
    // the bits above it.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
    at_ += static_cast<size_t>(bytes);
    return v;
  }
  std::string text(size_t size) {
    if (at_ + size > b_.size()) {
      ok_ = false;
      return "";
    }
    std::string t = b_.substr(at_, size);
    at_ += size;
    return t;
  }

 private:
  const std::string& b_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The whole file, read without following a link and without waiting on
// anything that is not a plain file; "" when there is none to read.
std::string readPlainFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::string bytes;
  struct stat st{};
  // The type and size are asked of the open descriptor, not of the path, so they belong to the
  // very file that is read below.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMostBytes) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // The file has become shorter since its size was taken, or the read failed; the bytes got so
      // far are kept and the checks on them decide.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<RememberedChain> readRememberedChain(const std::string& hostPath) {
  const std::string bytes = readPlainFile(hostPath);
  // Mark, version and CRC are the least a copy can have; this also keeps the subtraction below
  // from wrapping round.
  if (bytes.size() < 8 + 4 + 4 || bytes.compare(0, 8, kMagic) != 0) return std::nullopt;
  const size_t body = bytes.size() - 4;
  Reader check(bytes);
  check.text(body);
  if (check.take(4) != crcOf(bytes, body)) return std::nullopt;

  Reader r(bytes);
  RememberedChain c;
  r.text(8);
  if (r.take(4) != kVersion) return std::nullopt;
  c.nodeRecords = static_cast<int32_t>(r.take(4));
  c.fileRecords = static_cast<int64_t>(r.take(8));
  const size_t pathSize = r.take(4);
  if (pathSize > body) return std::nullopt;
  c.messageFile = r.text(pathSize);
  c.firstHeader = r.text(kHeader);
  c.lastHeader = r.text(kHeader);
  const size_t count = r.take(4);
  // A message takes 8 bytes, so a body of 400 bytes can hold no more than 50. The limit stands
  // before the reserve, so that a wild count cannot ask for huge memory. A chain without messages
  // counts as no copy.
  if (!r.ok() || count == 0 || count > body / 8) return std::nullopt;
  c.messages.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    MessageAt m;
    m.record = static_cast<int32_t>(r.take(4));
    m.number = static_cast<int32_t>(r.take(4));
    c.messages.push_back(m);
  }
  // Steps over the CRC, compared above, so that atEnd() can show that nothing lies between the
  // last message and it.
  r.take(4);
  if (!r.ok() || !r.atEnd()) return std::nullopt;
  // Headers follow one another through the file.
  for (size_t i = 1; i < count; ++i)
    if (c.messages[i].record <= c.messages[i - 1].record) return std::nullopt;
  return c;
}

void writeRememberedChain(const std::string& hostPath, const RememberedChain& c) {
  std::string out;
  // The fixed fields take 36 bytes (8+4+4+8+4+4+4), so 64 leaves room to spare.
  out.reserve(64 + c.messageFile.size() + 2 * kHeader + 8 * c.messages.size());
  out += kMagic;
  put32(out, kVersion);
  put32(out, static_cast<uint32_t>(c.nodeRecords));
  put64(out, static_cast<uint64_t>(c.fileRecords));
  put32(out, static_cast<uint32_t>(c.messageFile.size()));
  out += c.messageFile;
  // The reader takes exactly 128 bytes for a header; a shorter one left as it is would shift the
  // fields after it.
  out += padRight(c.firstHeader, kHeader);
  out += padRight(c.lastHeader, kHeader);
  put32(out, static_cast<uint32_t>(c.messages.size()));
  for (const MessageAt& m : c.messages) {
    put32(out, static_cast<uint32_t>(m.record));
    put32(out, static_cast<uint32_t>(m.number));
  }
  put32(out, crcOf(out, out.size()));

  // A name of this process's own: two nodes writing at once each rename a
  // whole copy into place.
  const std::string temporary = hostPath + "." + std::to_string(::getpid()) + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by a process of the same number that was stopped mid-write.
    ::unlink(temporary.c_str());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) throw DoorError(errorFromErrno(errno), temporary + ": " + std::strerror(errno));
  const bool written = writeAllFd(fd, out.data(), out.size());
  // Kept at once, because the close below may change errno.
  const int err = errno;
  // The close stands first in the test so that it runs after a failed write too; it can itself
  // report an error the write did not.
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    throw DoorError(errorFromErrno(written ? errno : err), temporary + ": " + std::strerror(written ? errno : err));
  }
  if (::rename(temporary.c_str(), hostPath.c_str()) != 0) {
    const int renameErr = errno;
    ::unlink(temporary.c_str());
    throw DoorError(errorFromErrno(renameErr), hostPath + ": " + std::strerror(renameErr));
  }
}

std::string rememberedChainName(const std::string& messageFilePath) {
  size_t slash = messageFilePath.find_last_of('/');
  std::string base = slash == std::string::npos ? messageFilePath : messageFilePath.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // The last dot counts, so A.B.DEF gives A.B.VHX; a dot in first place is part of the name and
  // stays.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return upperAscii(base) + ".VHX";
}

}  // namespace volmar
