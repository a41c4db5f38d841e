#include "ending/durable_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "ending/write_whole.h"

namespace sylvaxis {

// "out/a.inc" gives "out", "/a.inc" gives "/" and "a.inc" gives ".", so the result can always be
// opened as a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// Writes all of `bytes`, syncs and closes `fd`. Returns 0 or the first
// errno.
int WriteSyncAndClose(int fd, std::string_view bytes) {
  int error = WriteWhole(fd, bytes.data(), bytes.size());
  if (error == 0) error = SyncFile(fd);
  // The descriptor is closed even after a failed write, and the earlier error wins over one from
  // close.
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// The links under /proc (/dev/stdout leads there) name a process's open
// files: their text is no path to write beside, so what they lead to is
// written in place.
bool InProcessFiles(const std::string& link, int folder) {
  constexpr long kProcFileSystem = 0x9fa0;
  const int fd = openat(folder, FolderOf(link).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs where;
  const bool inProcess = fstatfs(fd, &where) == 0 && where.f_type == kProcFileSystem;
  close(fd);
  return inProcess;
}

}  // namespace

std::string OutputTargetOf(const std::string& path, int folder) {
  constexpr int kMostLinks = 40;  // the kernel's own limit on a chain
  struct stat named;
  const bool exists = fstatat(folder, path.c_str(), &named, 0) == 0;
  if (!exists && errno != ENOENT) return "";
  if (exists && !S_ISREG(named.st_mode)) {
    errno = EINVAL;
    return "";
  }
  std::string target = path;
  for (int links = 0;; ++links) {
    struct stat status;
    if (fstatat(folder, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return "";
      if (exists) break;  // the chain's text did not lead where the kernel went
      return target;      // a new file, or a dangling link's end
    }
    if (!S_ISLNK(status.st_mode)) {
      if (exists && status.st_dev == named.st_dev && status.st_ino == named.st_ino) return target;
      break;
    }
    if (links == kMostLinks) {
      errno = ELOOP;
      return "";
    }
    if (InProcessFiles(target, folder)) break;
    std::string pointsAt(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    ssize_t length;
    // The link may change between lstat and readlink; a longer one is read
    // again into room enough.
    while ((length = readlinkat(folder, target.c_str(), pointsAt.data(), pointsAt.size())) >= 0 &&
           static_cast<size_t>(length) == pointsAt.size()) {
      pointsAt.resize(pointsAt.size() * 2);
    }
    if (length < 0) return "";
    pointsAt.resize(static_cast<size_t>(length));
    if (pointsAt.empty()) {
      errno = ENOENT;
      return "";
    }
    if (pointsAt[0] == '/') {
      target = pointsAt;
    } else {
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? pointsAt : target.substr(0, slash + 1) + pointsAt;
    }
  }
  // A link whose text is no path (those under /proc name open files), or a
  // chain that changed while it was read.
  errno = EXDEV;
  return "";
}

int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "out/a.inc" becomes "out/.a.inc.XXXXXX"; mkostemp overwrites the X's in place.
  std::string name = folder + "." + base + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // The file gets the permissions a new file of its own name would get.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once.
  umask(mask);
  // mkostemp creates the file as 0600; a mask of 022 turns that into 0644.
  if (fchmod(fd, 0666 & ~mask) != 0) {
    // close and unlink may change errno, which the caller reads.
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

int SyncFolderOf(const std::string& path, int folder) {
  const int fd = openat(folder, FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  // A file that already stood there failed at open with EEXIST, so only our own is removed.
  if (error != 0) unlink(path.c_str());
  return error;
}

int WriteNewFile(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = WriteWhole(fd, bytes.data(), bytes.size());
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) unlink(path.c_str());
  return error;
}

int WriteFileDurably(const std::string& path, std::string_view bytes) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd < 0) return errno;
  int error = WriteSyncAndClose(fd, bytes);
  // After a failed write the rename is skipped and the target keeps its old bytes.
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  // An error from here on means the new bytes already stand under the name.
  return SyncFolderOf(path);
}

int CreateUnnamedBeside(const std::string& path, int folder) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  return openat(folder, FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)path;
  (void)folder;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int NameUnnamedBeside(int fd, const std::string& path, std::string& name, int folder) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string stem = prefix + "." + base + ".sylvaxis." + std::to_string(getpid());
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    // Linking the descriptor itself needs a privilege; its name under /proc
    // does not.
    if (linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
        (errno != EEXIST &&
         linkat(AT_FDCWD, descriptor.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
      name = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
#else
  (void)fd;
  (void)path;
  (void)name;
  (void)folder;
  return EOPNOTSUPP;
#endif
}

}  // namespace sylvaxis
