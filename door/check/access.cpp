/*
 * Answers whether a path can serve a given purpose, and gives the reason in words when it cannot.
 * The why functions first sort the path by kind, then ask for the access that purpose needs, and
 * return "" when nothing stands in the way. They keep no state, so each answer holds only for the
 * moment it was asked. Files and folders are never opened, only a caller's device is.
 */
#include "door/check/access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace volmar::installcheck {

namespace {
// The effective user's access, as the door's own open() would meet it.
bool allowed(const std::string& p, int mode) { return ::faccessat(AT_FDCWD, p.c_str(), mode, AT_EACCESS) == 0; }
}  // namespace

Kind kindOf(const std::string& p) {
  struct stat st {};
  // stat follows links, so a link counts as what it points to. Any failure gives Missing,
  // including a dangling link or a folder on the way that may not be entered.
  if (::stat(p.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

bool canRead(const std::string& p) { return allowed(p, R_OK); }
bool canWrite(const std::string& p) { return allowed(p, W_OK); }
bool canSearch(const std::string& p) { return allowed(p, X_OK); }

std::string folderOf(const std::string& p) {
  std::string t = p;
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  // Trailing slashes are gone by now: a/b/ gives a, /a gives / and a bare name gives the current
  // folder.
  size_t slash = t.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return t.substr(0, slash);
}

std::string whyNotWritable(const std::string& p) {
  switch (kindOf(p)) {
    case Kind::File:
      return canWrite(p) ? "" : "it cannot be written";
    case Kind::Missing: {
      std::string dir = folderOf(p);
      if (kindOf(dir) != Kind::Folder) return "the folder " + dir + " does not exist";
      // Creating a file needs both rights on its folder: write to add the name, search to reach
      // it.
      if (!canWrite(dir) || !canSearch(dir)) return "it is missing and the folder " + dir + " takes no new files";
      return "";
    }
    case Kind::Folder:
      return "it is a folder, not a file";
    default:
      return "it is not a plain file";
  }
}

std::string whyNotReadable(const std::string& p) {
  switch (kindOf(p)) {
    case Kind::File:
      return canRead(p) ? "" : "it cannot be read";
    case Kind::Missing:
      return kindOf(folderOf(p)) == Kind::Folder ? "it does not exist"
                                                 : "the folder " + folderOf(p) + " does not exist";
    case Kind::Folder:
      return "it is a folder, not a file";
    default:
      return "it is not a plain file";
  }
}

std::string whyNotFolder(const std::string& p, bool write) {
  Kind k = kindOf(p);
  // The tests run from the broadest fault to the narrowest, so a missing folder is not reported as
  // unreadable.
  if (k == Kind::Missing) return "the folder " + p + " does not exist";
  if (k != Kind::Folder) return p + " is not a folder";
  if (!canRead(p) || !canSearch(p)) return "the folder " + p + " cannot be read";
  if (write && !canWrite(p)) return "the folder " + p + " cannot be written";
  return "";
}

std::string whyNotLine(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is read before any other call can change it.
    if (errno == EACCES || errno == EPERM) return "it cannot be read and written";
    return std::string("it cannot be opened (") + std::strerror(errno) + ")";
  }
  struct termios tio {};
  const bool terminal = ::tcgetattr(fd, &tio) == 0;
  ::close(fd);
  return terminal ? "" : "it is not a terminal";
}

}  // namespace volmar::installcheck
