#include "vstab/standard_streams.h"

#include <cerrno>

#include <fcntl.h>

void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one, as the lower ones
    // are open by now.
    if (open("/dev/null", O_RDWR) < 0) return;
  }
}
