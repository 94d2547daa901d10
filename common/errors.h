#pragma once
// A failed operation: DoorError carries the BASIC run-time error number the
// door shows and logs, and the error handler catches it.
#include <stdexcept>
#include <string>

namespace volmar {

// BASIC run-time error numbers, which the door shows and logs.
enum ErrorNumber : int {
  ERR_ILLEGAL_FUNCTION = 5,
  ERR_SUBSCRIPT = 9,
  ERR_FILE_NOT_FOUND = 53,
  ERR_DEVICE_IO = 57,
  ERR_DISK_FULL = 61,
  ERR_PAST_END = 62,
  ERR_BAD_FILE_NAME = 64,
  ERR_FILE_EXISTS = 58,
  ERR_PERMISSION = 70,
  // A FIFO, device or socket (or a link, where links are not followed)
  // where the door needs a plain file; a folder there is error 70.
  ERR_PATH_FILE_ACCESS = 75,
  ERR_PATH_NOT_FOUND = 76,
};

struct DoorError : std::runtime_error {
  int number;
  explicit DoorError(int n, const std::string& what = "")
      : std::runtime_error(what.empty() ? "error " + std::to_string(n) : what), number(n) {}
};

// Something other than a plain file where the door needs one; the message
// names the file.
struct NotPlainFileError : DoorError {
  using DoorError::DoorError;
};

// A file the door takes its orders from (its settings, configuration,
// conference list, drop file) that an account other than a trusted one
// could have written; the message names the file and why.
struct UntrustedFileError : DoorError {
  using DoorError::DoorError;
};

// The error number that fits an errno value of a failed system call.
int errorFromErrno(int err);

}  // namespace volmar
