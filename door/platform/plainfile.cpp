#include "door/platform/plainfile.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"

namespace volmar {

namespace {

// A folder keeps the number an open of a folder always had.
[[noreturn]] void refuse(const std::string& path, mode_t mode = 0) {
  throw NotPlainFileError(S_ISDIR(mode) ? ERR_PERMISSION : ERR_PATH_FILE_ACCESS, path + " is not a plain file");
}

// What is at `path` itself, links not followed; 0 when nothing is.
mode_t entryMode(const std::string& path) {
  const int saved = errno;
  struct stat st {};
  mode_t mode = ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  errno = saved;
  return mode;
}

// Checks what an open descriptor reached. The open's O_NONBLOCK stays: on a
// plain file it changes nothing (its reads and writes never wait on the
// flag), so two more system calls at every open would buy nothing.
void takePlain(int fd, const std::string& path, bool oneName, struct stat* opened = nullptr) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (oneName && st.st_nlink != 1)) {
    ::close(fd);
    refuse(path, st.st_mode);
  }
  if (opened) *opened = st;
}

}  // namespace

int openPlainFile(const std::string& path, int flags, mode_t mode, struct stat* opened) {
  // What is there already is looked at first, so that a device is not even
  // opened; the descriptor's own check below covers a swap in between.
  struct stat st {};
  const bool follow = (flags & O_NOFOLLOW) == 0;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 && !S_ISREG(st.st_mode))
    refuse(path, st.st_mode);
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) refuse(path, entryMode(path));
    return -1;
  }
  takePlain(fd, path, false, opened);
  return fd;
}

int createNewFile(const std::string& path, int access, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && S_ISDIR(entryMode(path))) refuse(path, S_IFDIR);
  int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    // Something put there since the name was cleared: never written through.
    const mode_t there = entryMode(path);
    if (err == EEXIST && there != 0 && !S_ISREG(there)) refuse(path, there);
    throw DoorError(errorFromErrno(err), "cannot create " + path);
  }
  return fd;
}

int openUnlinkedForAppend(const std::string& path, int access, mode_t mode) {
  int fd = ::open(path.c_str(), access | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), access | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
  }
  if (fd < 0) {
    const mode_t there = entryMode(path);
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR || errno == EEXIST || (there != 0 && !S_ISREG(there)))
      refuse(path, there);
    return -1;
  }
  takePlain(fd, path, true);
  return fd;
}

namespace {

std::string accountName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? std::string(pw->pw_name) : "number " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g ? std::string(g->gr_name) : std::to_string(gid);
}

// The owner of the folder holding `path` when nobody else may write that
// folder; -1 otherwise.
long soleOwnerOfFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return -1;
  return static_cast<long>(st.st_uid);
}

}  // namespace

std::string untrustedBecause(const struct stat& file, const std::string& path, bool ownerOnly) {
  const uid_t self = ::geteuid();
  if (file.st_uid != self && file.st_uid != 0 && static_cast<long>(file.st_uid) != soleOwnerOfFolder(path))
    return "belongs to the account " + accountName(file.st_uid) + ", not to " + accountName(self) +
           " that the door runs as (nor to root or the owner of its folder): another account may have put it there";
  if (ownerOnly) return "";
  if (file.st_mode & S_IWOTH) return "can be written by every account, not only by its owner (chmod go-w)";
  if (file.st_mode & S_IWGRP)
    return "can be written by the group " + groupName(file.st_gid) + ", not only by its owner (chmod go-w)";
  return "";
}

int openTrustedFile(const std::string& path) {
  struct stat st {};
  const int fd = openPlainFile(path, O_RDONLY, 0, &st);
  if (fd < 0) return -1;
  const std::string why = untrustedBecause(st, path);
  if (!why.empty()) {
    ::close(fd);
    throw UntrustedFileError(ERR_PERMISSION, path + " " + why);
  }
  return fd;
}

namespace {

// Whether an entry of the work folder is one the door could have made.
bool doorMade(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

}  // namespace

void removeForeignEntries(const std::string& folder) {
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || doorMade(st)) continue;
    // A folder goes only when empty: what it holds is not looked into.
    ::unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
  }
  ::closedir(d);
}

}  // namespace volmar
