#include "mesh/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "ending/durable_files.h"

namespace sylvaxis::mesh {

namespace {

constexpr size_t kBufferSize = 1 << 20;

// The temporary names, for the signal handler: plain arrays, since a handler
// may only call async-signal-safe functions such as unlink.
constexpr size_t kMostOutputs = 4;
constexpr size_t kLongestName = 4096;
std::array<std::array<char, kLongestName>, kMostOutputs> pending{};
volatile sig_atomic_t pendingUsed[kMostOutputs] = {};

extern "C" void RemovePendingAndStop(int signal) {
  for (size_t i = 0; i < kMostOutputs; ++i) {
    if (pendingUsed[i]) unlink(pending[i].data());
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void Remember(const std::string& name) {
  static bool handlersSet = false;
  if (!handlersSet) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, RemovePendingAndStop);
    handlersSet = true;
  }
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

[[noreturn]] void Fail(const OutputFile& out, int error) {
  throw OutputError(out.path + ": " + std::strerror(error));
}

void Flush(OutputFile& out) {
  size_t done = 0;
  while (done < out.held) {
    const ssize_t n = write(out.fd, out.buffer.data() + done, out.held - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(out, errno);
    }
    done += static_cast<size_t>(n);
  }
  out.held = 0;
}

}  // namespace

void CreateOutput(OutputFile& out, const std::string& path) {
  out.path = path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "." + base + ".XXXXXX";
  out.fd = mkstemp(name.data());
  if (out.fd < 0) Fail(out, errno);
  out.temporary = name;
  Remember(out.temporary);
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(out.fd, 0666 & ~mask) != 0) Fail(out, errno);
  out.buffer.resize(kBufferSize);
  out.held = 0;
  out.written = 0;
}

void PutBytes(OutputFile& out, const void* data, size_t size) {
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

void Put(OutputFile& out, std::string_view text) { PutBytes(out, text.data(), text.size()); }

void CommitOutput(OutputFile& out) {
  Flush(out);
  const int fd = out.fd;
  out.fd = -1;
  // Synced before the rename and the folder after it, so a power cut never
  // leaves an empty file under the asked name.
  if (const int error = SyncFile(fd); error != 0) {
    close(fd);
    Fail(out, error);
  }
  if (close(fd) != 0) Fail(out, errno);
  if (const int error = RenameDurably(out.temporary, out.path); error != 0) Fail(out, error);
  Forget(out.temporary);
  out.temporary.clear();
}

void DiscardOutput(OutputFile& out) {
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
  if (!out.temporary.empty()) {
    unlink(out.temporary.c_str());
    Forget(out.temporary);
    out.temporary.clear();
  }
}

}  // namespace sylvaxis::mesh
