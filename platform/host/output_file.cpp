/*
 * The open is made non-blocking and the flag is cleared straight after, so later writes to a FIFO
 * wait for its reader as usual.
 */
#include "platform/host/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::FILE* open_for_writing(const std::string& path, const char* mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = nullptr;
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) file = ::fdopen(fd, mode);
  if (!file) {
    // close can overwrite errno, which the caller reads to learn the reason.
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

std::string write_error_text(int error) {
  if (error == ENXIO) return "it is a FIFO that no program reads";
  return std::strerror(error);
}

}  // namespace host
