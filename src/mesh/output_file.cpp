#include "mesh/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ending/console_text.h"
#include "ending/durable_files.h"
#include "ending/write_whole.h"
#include "program/tool_ending.h"

namespace sylvaxis::mesh {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// The temporary names, for the signal handler: plain arrays, since a handler
// may only call async-signal-safe functions such as unlink. A run has a few
// at once (the mesh or its levels, the .mtl, the images, a piped scene's
// copy), far fewer than this.
constexpr size_t kMostOutputs = 32;
constexpr size_t kLongestName = 4096;
std::array<std::array<char, kLongestName>, kMostOutputs> pending{};
volatile sig_atomic_t pendingUsed[kMostOutputs] = {};

// Ctrl-C then ends the run as a break ends sylvaxis; SIGTERM and SIGHUP end
// it by the signal.
extern "C" void RemovePendingAndStop(int signal) {
  for (size_t i = 0; i < kMostOutputs; ++i) {
    if (pendingUsed[i]) unlink(pending[i].data());
  }
  if (signal == SIGINT) EndToolWithBreak();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Set once by a program's main thread, before any run; a library's runs
// never set it, and keep their temporary names to themselves.
std::atomic<bool> handlersSet{false};

void Remember(const std::string& name) {
  if (!handlersSet.load()) return;
  if (name.size() >= kLongestName) return;
  for (size_t i = 0; i < kMostOutputs; ++i) {
    if (!pendingUsed[i]) {
      std::memcpy(pending[i].data(), name.c_str(), name.size() + 1);
      pendingUsed[i] = 1;
      return;
    }
  }
}

void Forget(const std::string& name) {
  for (size_t i = 0; i < kMostOutputs; ++i) {
    if (pendingUsed[i] && name == pending[i].data()) pendingUsed[i] = 0;
  }
}

[[noreturn]] void Fail(const std::string& path, int error) {
  throw OutputError(ConsoleEscaped(path) + ": " + std::strerror(error));
}

[[noreturn]] void Fail(const MeshOutputFile& out, int error) {
  Fail(out.path, error);
}

constexpr std::string_view kOwnMark = ".sylvaxis-mesh.";

// The process id of a leftover's name ".BASE.sylvaxis-mesh.PID.XXXXXX", or 0
// when the name is not of that pattern for this base.
pid_t LeftoverProcess(std::string_view name, std::string_view base) {
  const size_t head = 1 + base.size() + kOwnMark.size();
  if (name.size() < head + 2 + 6 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name.substr(1 + base.size(), kOwnMark.size()) != kOwnMark) {
    return 0;
  }
  const std::string_view rest = name.substr(head);
  const size_t dot = rest.size() - 7;
  if (rest[dot] != '.' || dot == 0 || dot > 9 || rest[0] == '0') return 0;
  long long pid = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  for (const char c : rest.substr(dot + 1)) {
    const bool unique = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!unique) return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes the leftovers of killed runs beside folder/base (see the header).
// Anything in doubt is kept.
void RemoveLeftovers(const std::string& folder, std::string_view base) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int at = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = LeftoverProcess(entry->d_name, base);
    if (pid <= 0) continue;
    // A process of that id that lives, or that we may not signal, may be
    // the run itself. Our own id is a killed run's only when its lock is
    // free, which our own files' locks never are.
    if (pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM)) continue;
    const int fd =
        openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      unlinkat(at, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

// A mesh of gigabytes is handed to the disk as it is written, a piece at a
// time, and each piece is dropped from the page cache once it is on the
// disk: the file is synced at the end anyway, and the writing then reuses
// the same few pages instead of filling the machine's memory with the file
// (and evicting what else is cached).
void WriteBehind(MeshOutputFile& out, unsigned long long end) {
#ifdef __linux__
  constexpr unsigned long long kWriteBehind = 32ULL << 20;
  while (end - out.handed >= kWriteBehind) {
    const auto at = static_cast<off_t>(out.handed);
    sync_file_range(out.fd, at, kWriteBehind, SYNC_FILE_RANGE_WRITE);
    if (out.handed >= kWriteBehind) {
      const auto before = static_cast<off_t>(out.handed - kWriteBehind);
      sync_file_range(
          out.fd, before, kWriteBehind,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      posix_fadvise(out.fd, before, kWriteBehind, POSIX_FADV_DONTNEED);
    }
    out.handed += kWriteBehind;
  }
#else
  (void)out;
  (void)end;
#endif
}

void Flush(MeshOutputFile& out) {
  // A write that takes nothing is a full disk, not a reason to try for ever.
  if (const int error = WriteWhole(out.fd, out.buffer.data(), out.held)) Fail(out, error);
  out.inFile += out.held;
  out.held = 0;
  WriteBehind(out, out.inFile);
}

}  // namespace

void InstallStopHandlers() {
  if (handlersSet.load()) return;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, RemovePendingAndStop);
  handlersSet.store(true);
}

int CreateTemporary(const std::string& path, std::string& name) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  RemoveLeftovers(folder, base);
  std::string made =
      folder + "." + base + std::string(kOwnMark) + std::to_string(getpid()) + ".XXXXXX";
  const int fd = mkostemp(made.data(), O_CLOEXEC);
  if (fd < 0) Fail(path, errno);
  // Where locks are not to be had (some network folders) the process id
  // alone tells a later run that this file is still being written.
  flock(fd, LOCK_EX | LOCK_NB);
  name = made;
  Remember(name);
  return fd;
}

void RemoveTemporary(std::string& name) {
  if (name.empty()) return;
  unlink(name.c_str());
  Forget(name);
  name.clear();
}

std::string BesideOutput(const std::string& path) {
  const std::string target = OutputTargetOf(path);
  return target.empty() ? path : target;
}

void CreateOutput(MeshOutputFile& out, const std::string& path) {
  out.path = path;
  out.target = OutputTargetOf(path);
  if (out.target.empty()) {
    // A device, a pipe or a terminal (EINVAL), or what a link under /proc
    // leads to, such as /dev/stdout's (EXDEV), takes the mesh in place, as
    // a copy to it would; a folder refuses the opening.
    if (errno != EINVAL && errno != EXDEV) Fail(out, errno);
    out.fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (out.fd < 0) Fail(out, errno);
  } else {
    out.fd = CreateTemporary(out.target, out.temporary);
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(out.fd, 0666 & ~mask) != 0) Fail(out, errno);
  }
  out.buffer.resize(kBufferSize);
  out.held = 0;
  out.written = 0;
  out.inFile = 0;
  out.handed = 0;
}

void PutBytes(MeshOutputFile& out, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  out.written += size;
  while (size > 0) {
    if (out.held == out.buffer.size()) Flush(out);
    const size_t n = std::min(size, out.buffer.size() - out.held);
    std::memcpy(out.buffer.data() + out.held, bytes, n);
    out.held += n;
    bytes += n;
    size -= n;
  }
}

void Put(MeshOutputFile& out, std::string_view text) {
  PutBytes(out, text.data(), text.size());
}

void CommitOutput(MeshOutputFile& out, bool syncLeftToCaller) {
  Flush(out);
  const int fd = out.fd;
  out.fd = -1;
  if (out.temporary.empty()) {
    if (close(fd) != 0) Fail(out, errno);
    return;
  }
  // Synced before the rename and the folder after it, so a power cut never
  // leaves an empty file under the asked name; or both left to a caller that
  // syncs the files of many runs together (the forest).
  const bool synced = !syncLeftToCaller;
  if (const int error = synced ? SyncFile(fd) : 0; error != 0) {
    close(fd);
    Fail(out, error);
  }
  if (close(fd) != 0) Fail(out, errno);
  if (!synced) {
    if (rename(out.temporary.c_str(), out.target.c_str()) != 0) Fail(out, errno);
  } else if (const int error = RenameDurably(out.temporary, out.target); error != 0) {
    Fail(out, error);
  }
  Forget(out.temporary);
  out.temporary.clear();
}

void DiscardOutput(MeshOutputFile& out) {
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
  RemoveTemporary(out.temporary);
}

}  // namespace sylvaxis::mesh
