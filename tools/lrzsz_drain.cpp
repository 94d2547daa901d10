// Preloaded into lrzsz on the caller's end of a pseudo-terminal in the line
// tests. lrzsz throws away what waits on its tty at several points: input
// after each acknowledgement (a pseudo-terminal delivers the next block so
// fast that it is already there, and is lost), and everything when it ends
// (its last acknowledgement, still unread by the other end). A modem line is
// slow enough that neither happens; here input is kept and output drained.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdarg>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn realIoctl() {
  static IoctlFn fn = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  return fn;
}

int keepOrDrain(int fd, long queue) {
  if (queue == TCIFLUSH) return 0;
  return realIoctl()(fd, TCSBRK, 1L);  // tcdrain
}

}  // namespace

extern "C" int tcflush(int fd, int queue) { return keepOrDrain(fd, queue); }

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (request == TCFLSH) return keepOrDrain(fd, reinterpret_cast<long>(arg));
  return realIoctl()(fd, request, arg);
}
