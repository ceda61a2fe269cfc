#include "platform/host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

void open_closed_standard_streams() {
  // In order: open() takes the lowest free number, which is then the one closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace host
