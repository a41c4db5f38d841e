/*
 * Repeats write until the buffer is taken whole or an error stops it, sleeping in poll while the
 * descriptor would block.
 */
#include "ending/write_whole.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace sylvaxis {

int WriteWhole(int fd, const void* data, size_t size, size_t* written) {
  const char* rest = static_cast<const char*>(data);
  size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = write(fd, rest + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {fd, POLLOUT, 0};
      // A poll cut short by a signal goes on to another write, which leads back here if the
      // descriptor is still full.
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
        error = errno;
        break;
      }
    } else {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
  }
  if (written != nullptr) *written = done;
  return error;
}

}  // namespace sylvaxis
