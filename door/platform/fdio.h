#pragma once
// Writing to a descriptor until every byte is out.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace volmar {

// False when the descriptor refuses bytes (errno tells why).
inline bool writeAllFd(int fd, const char* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace volmar
