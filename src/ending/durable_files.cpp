#include "ending/durable_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "ending/write_whole.h"

namespace sylvaxis {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `bytes`, syncs and closes `fd`. Returns 0 or the first
// errno.
int WriteSyncAndClose(int fd, std::string_view bytes) {
  int error = WriteWhole(fd, bytes.data(), bytes.size());
  if (error == 0) error = SyncFile(fd);
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "." + base + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // The file gets the permissions a new file of its own name would get.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    errno = error;
    return -1;
  }
  temporary = name;
  return fd;
}

int SyncFile(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  const int error = SyncFile(fd);
  close(fd);
  return error;
}

int SyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = SyncFile(fd);
  close(fd);
  // Some file systems cannot sync a folder; their renames are as durable as
  // they can be made.
  if (error == EINVAL || error == EROFS) error = 0;
  return error;
}

int RenameDurably(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return errno;
  return SyncFolderOf(to);
}

int WriteNewFileSynced(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const int error = WriteSyncAndClose(fd, bytes);
  if (error != 0) unlink(path.c_str());
  return error;
}

int WriteFileDurably(const std::string& path, std::string_view bytes) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd < 0) return errno;
  int error = WriteSyncAndClose(fd, bytes);
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  return SyncFolderOf(path);
}

}  // namespace sylvaxis
