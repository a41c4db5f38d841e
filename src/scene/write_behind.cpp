#include "scene/write_behind.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef __EMSCRIPTEN__
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/threads.h"
#endif

namespace sylvaxis {

namespace {

bool beside = false;

#ifndef __EMSCRIPTEN__
// Between two starts of the echo's writeback.
constexpr long long kEchoWritebackStep = 32 << 20;

// Work handed to the thread beside: the start of a range's writeback, or
// the echo's copying up to what its writer has told.
struct BesideWork {
  bool echo = false;
  int fd = -1;  // a writeback's own duplicate, closed once started
  long long from = 0, upTo = 0;
};

// The one echo. Its descriptors and counts are set before the echo's work
// is handed on and read back after it has left, both through the
// pipeline's hand-over; the rest are read on the way.
struct EchoState {
  std::atomic<bool> active{false};
  int from = -1, to = -1;  // the thread's own duplicates
  long long toStart = 0;
  std::atomic<long long> told{0};   // what the writer says it has written
  std::atomic<bool> queued{false};  // an echo's work waits to be taken
  long long copied = 0;             // what has been copied
  long long writebackAt = 0;
  std::atomic<int> error{0};
};

// Batches of work waiting at most: the echo's is one at a time, and a
// range's comes every few megabytes a file.
constexpr size_t kBesideSlots = 64;

// The thread beside and the work it is handed, on the pipeline of
// platform/threads.h: one ordered stage on a thread of its own. It is the
// process's, not a run's: it lives as long as the process (an exit in the
// middle of its work only leaves the work undone, which the sync does or
// the dropped file loses), and serves every run in it. That is safe for
// several runs at once: the pipeline takes work from several threads, each
// filling a slot of its own; a writeback touches only its own duplicate;
// and a second echo while one goes on is refused (StartEchoBeside), so
// that run copies its echo itself.
struct BesideThread {
  std::vector<BesideWork> slots = std::vector<BesideWork>(kBesideSlots);
  EchoState echo;
  OpenedPipeline pipeline;
};

// Copies `size` bytes of `from` at `at` into `to` at `toAt`: in the kernel
// where it can, else through a buffer. The errno of a failure, else 0.
int CopyRange(int from, long long at, int to, long long toAt, long long size) {
  static bool kernelCopies = true;
  while (size > 0 && kernelCopies) {
    off64_t in = at, out = toAt;
    const ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(size), 0);
    if (n > 0) {
      at += n;
      toAt += n;
      size -= n;
    } else if (n == 0) {
      return EIO;  // the file is shorter than its writer said
    } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      kernelCopies = false;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  static const std::unique_ptr<char[]> buffer(new char[1 << 20]);
  while (size > 0) {
    const ssize_t n = pread(from, buffer.get(), static_cast<size_t>(std::min(size, 1LL << 20)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : errno;
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = pwrite(to, buffer.get() + put, static_cast<size_t>(n - put), toAt + put);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w == 0 ? ENOSPC : errno;
      put += w;
    }
    at += n;
    toAt += n;
    size -= n;
  }
  return 0;
}

// Copies what the echo's writer has told, starting its writeback every
// step of the way.
void CopyEcho(EchoState& echo) {
  echo.queued = false;
  const long long upTo = echo.told;
  if (echo.error != 0 || echo.copied >= upTo) return;
  const int error =
      CopyRange(echo.from, echo.copied, echo.to, echo.toStart + echo.copied, upTo - echo.copied);
  if (error != 0) {
    echo.error = error;
    return;
  }
  echo.copied = upTo;
  if (echo.copied - echo.writebackAt >= kEchoWritebackStep) {
    sync_file_range(echo.to, echo.toStart + echo.writebackAt, echo.copied - echo.writebackAt,
                    SYNC_FILE_RANGE_WRITE);
    echo.writebackAt = echo.copied;
  }
}

// The thread once started, for what only an echo it took asks of it.
std::atomic<BesideThread*> running{nullptr};

BesideThread* Running() {
  return running.load(std::memory_order_acquire);
}

// The thread, started once; null when the system has no thread to give.
BesideThread* Beside() {
  static BesideThread* const thread = [] {
    auto* made = new BesideThread;
    PipelinePlan plan;
    plan.slots = kBesideSlots;
    plan.threads = 2;
    plan.stages = {{StageKind::kOrdered, StageThread::kOwn, [made](size_t slot, int64_t) {
                      BesideWork& work = made->slots[slot];
                      if (work.echo) {
                        CopyEcho(made->echo);
                      } else {
                        sync_file_range(work.fd, work.from, work.upTo - work.from,
                                        SYNC_FILE_RANGE_WRITE);
                        close(work.fd);
                      }
                      return false;
                    }}};
    made->pipeline = OpenPipeline(plan);
    if (PipelineHasThreads(*made->pipeline)) {
      running.store(made, std::memory_order_release);
      return made;
    }
    made->pipeline.reset();
    delete made;
    return static_cast<BesideThread*>(nullptr);
  }();
  return thread;
}

// Hands `work` to the thread; false when its pipeline takes no more.
bool HandBeside(BesideThread& thread, const BesideWork& work) {
  size_t slot;
  if (!TakeSlot(*thread.pipeline, slot)) return false;
  thread.slots[slot] = work;
  PassBatch(*thread.pipeline, slot);
  return true;
}
#endif

}  // namespace

void StartWritebackBeside(bool onThread) {
  beside = onThread;
}

bool WritebackStartsBeside() {
  return beside;
}

void StartFileWriteback(int fd, long long from, long long upTo) {
#ifdef __EMSCRIPTEN__
  (void)fd;
  (void)from;
  (void)upTo;
#else
  if (upTo <= from) return;
  if (BesideThread* thread = beside ? Beside() : nullptr) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      if (HandBeside(*thread, {false, own, from, upTo})) return;
      close(own);
    }
  }
  sync_file_range(fd, from, upTo - from, SYNC_FILE_RANGE_WRITE);
#endif
}

bool StartEchoBeside(int from, int to, long long toStart) {
#ifdef __EMSCRIPTEN__
  (void)from;
  (void)to;
  (void)toStart;
  return false;
#else
  BesideThread* thread = beside ? Beside() : nullptr;
  if (thread == nullptr) return false;
  EchoState& echo = thread->echo;
  bool idle = false;
  if (!echo.active.compare_exchange_strong(idle, true)) return false;
  const int ownFrom = fcntl(from, F_DUPFD_CLOEXEC, 0);
  const int ownTo = ownFrom < 0 ? -1 : fcntl(to, F_DUPFD_CLOEXEC, 0);
  if (ownTo < 0) {
    if (ownFrom >= 0) close(ownFrom);
    echo.active = false;
    return false;
  }
  echo.from = ownFrom;
  echo.to = ownTo;
  echo.toStart = toStart;
  echo.told = 0;
  echo.copied = echo.writebackAt = 0;
  echo.queued = false;
  echo.error = 0;
  return true;
#endif
}

void EchoBesideUpTo(long long written) {
#ifdef __EMSCRIPTEN__
  (void)written;
#else
  BesideThread* thread = Running();
  if (thread == nullptr) return;
  EchoState& echo = thread->echo;
  if (!echo.active || written <= echo.told) return;
  echo.told = written;
  // One echo's work waits at a time: it copies up to what is told when
  // it is taken.
  if (!echo.queued.exchange(true) && !HandBeside(*thread, {true, -1, 0, 0})) echo.queued = false;
#endif
}

int EchoBesideError() {
#ifdef __EMSCRIPTEN__
  return 0;
#else
  BesideThread* thread = Running();
  return thread == nullptr ? 0 : thread->echo.error.load(std::memory_order_relaxed);
#endif
}

long long FinishEchoBeside(int& error) {
#ifdef __EMSCRIPTEN__
  error = ENOSYS;
  return 0;
#else
  BesideThread* thread = Running();
  error = 0;
  if (thread == nullptr) return 0;
  EchoState& echo = thread->echo;
  if (!echo.active) {
    error = echo.error;
    return echo.copied;
  }
  // Every work handed on so far, the echo's among them, is done.
  AwaitBatches(*thread->pipeline);
  error = echo.error;
  // The last part's writeback, which the steps did not reach.
  if (error == 0 && echo.copied > echo.writebackAt) {
    const int own = fcntl(echo.to, F_DUPFD_CLOEXEC, 0);
    if (own >= 0 && !HandBeside(*thread, {false, own, echo.toStart + echo.writebackAt,
                                          echo.toStart + echo.copied})) {
      close(own);
    }
  }
  close(echo.from);
  close(echo.to);
  echo.from = echo.to = -1;
  const long long copied = echo.copied;
  echo.active = false;
  return copied;
#endif
}

}  // namespace sylvaxis
