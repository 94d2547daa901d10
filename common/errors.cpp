/*
 * Groups errno values of failed system calls under the BASIC error numbers the door reports; a
 * value that no case lists, 0 included, comes out as ERR_DEVICE_IO (57).
 */
#include "common/errors.h"

#include <cerrno>

namespace volmar {

int errorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ERR_FILE_NOT_FOUND;
    case ENOTDIR: return ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERR_PERMISSION;
    case ELOOP:
    case ENXIO: return ERR_PATH_FILE_ACCESS;
    case EEXIST: return ERR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERR_DISK_FULL;
    case ENAMETOOLONG:
    case EINVAL: return ERR_BAD_FILE_NAME;
    default: return ERR_DEVICE_IO;
  }
}

}  // namespace volmar
