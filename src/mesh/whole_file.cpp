/*
 * Reads a regular file whole into a string, returning nothing on success and the reason as text on
 * failure.
 */
#include "mesh/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sylvaxis::mesh {

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& text) {
  // O_NONBLOCK lets a FIFO without a writer open at once, to be refused below, instead of waiting.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return std::strerror(error);
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  }
  // Failures before this leave text untouched; a failed read leaves the part read so far.
  text.clear();
  char piece[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return std::strerror(error);
    }
    if (n == 0) break;
    text.append(piece, static_cast<size_t>(n));
  }
  close(fd);
  return std::nullopt;
}

}  // namespace sylvaxis::mesh
