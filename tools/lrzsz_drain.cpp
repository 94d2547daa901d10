// Preloaded into lrzsz on the caller's end of a pseudo-terminal: lrzsz
// flushes its tty when it ends, and on a pseudo-terminal that may discard the
// final acknowledgement the other end still waits for. Draining keeps it.
#include <termios.h>

extern "C" int tcflush(int fd, int) { return tcdrain(fd); }
