/*
 * The type and size are taken from the descriptor already open, not from the path, so what was
 * checked is what ReadAt then reads, even if the name is given to another file meanwhile.
 */
#include "forest/regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sylvaxis::forest {

RegularFile OpenRegularFile(const std::filesystem::path& path) {
  RegularFile file;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return file;
  }
  file.fd = fd;
  file.size = static_cast<uint64_t>(status.st_size);
  return file;
}

bool ReadAt(int fd, uint64_t offset, void* into, size_t size) {
  char* at = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file: one that shrank after its size was taken gives false,
    // not an endless loop.
    if (n <= 0) return false;
    at += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes) {
  const RegularFile file = OpenRegularFile(path);
  if (file.fd < 0) return false;
  // An empty file succeeds with empty bytes; after a failed read, bytes keeps this size and
  // whatever was read.
  bytes.resize(static_cast<size_t>(file.size));
  const bool read = ReadAt(file.fd, 0, bytes.data(), bytes.size());
  close(file.fd);
  return read;
}

}  // namespace sylvaxis::forest
