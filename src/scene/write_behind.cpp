#include "scene/write_behind.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#ifndef __EMSCRIPTEN__
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#endif

namespace sylvaxis {

namespace {

bool beside = false;

#ifndef __EMSCRIPTEN__
// Between two starts of the echo's writeback.
constexpr long long kEchoWritebackStep = 32 << 20;

struct WritebackRange {
  int fd;  // the thread's own duplicate, closed once started
  long long from, upTo;
};

struct EchoState {
  bool active = false;
  int from = -1, to = -1;  // the thread's own duplicates
  long long toStart = 0;
  long long told = 0;    // what the writer says it has written
  long long copied = 0;  // what has been copied
  long long writebackAt = 0;
  std::atomic<int> error{0};
};

// The work waiting, and the thread that does it. The thread holds no file
// but the duplicates it is given; an exit in the middle of its work only
// leaves the work undone, which the sync does or the dropped file loses.
struct BesideThread {
  std::mutex mutex;
  std::condition_variable waiting;  // the thread, for work
  std::condition_variable done;     // the writer, for the echo to catch up
  std::deque<WritebackRange> ranges;
  EchoState echo;
};

BesideThread& Thread() {
  static BesideThread* const thread = new BesideThread;
  return *thread;
}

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

extern "C" void* DoBeside(void*) {
  BesideThread& thread = Thread();
  EchoState& echo = thread.echo;
  std::unique_lock lock(thread.mutex);
  for (;;) {
    thread.waiting.wait(lock, [&] {
      return !thread.ranges.empty() || (echo.active && echo.error == 0 && echo.copied < echo.told);
    });
    if (echo.active && echo.error == 0 && echo.copied < echo.told) {
      const long long at = echo.copied, upTo = echo.told;
      const int from = echo.from, to = echo.to;
      const long long toStart = echo.toStart;
      lock.unlock();
      const int error = CopyRange(from, at, to, toStart + at, upTo - at);
      lock.lock();
      if (error != 0) {
        echo.error = error;
      } else {
        echo.copied = upTo;
        // Queued with a duplicate of its own, since the writer may end
        // the echo and close `to` as soon as it has caught up.
        if (echo.copied - echo.writebackAt >= kEchoWritebackStep) {
          const int own = fcntl(to, F_DUPFD_CLOEXEC, 0);
          if (own >= 0) thread.ranges.push_back({own, toStart + echo.writebackAt, toStart + upTo});
          echo.writebackAt = echo.copied;
        }
      }
      thread.done.notify_all();
      continue;
    }
    const WritebackRange range = thread.ranges.front();
    thread.ranges.pop_front();
    lock.unlock();
    sync_file_range(range.fd, range.from, range.upTo - range.from, SYNC_FILE_RANGE_WRITE);
    close(range.fd);
    lock.lock();
  }
}

// Starts the thread once, with every signal left to the main thread; false
// when the system has no thread to give.
bool ThreadRuns() {
  static const bool runs = [] {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t started;
    const bool ok = pthread_create(&started, nullptr, DoBeside, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ok) pthread_detach(started);
    return ok;
  }();
  return runs;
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
  if (beside && ThreadRuns()) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
      BesideThread& thread = Thread();
      {
        std::lock_guard lock(thread.mutex);
        thread.ranges.push_back({own, from, upTo});
      }
      thread.waiting.notify_one();
      return;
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
  if (!beside || !ThreadRuns()) return false;
  const int ownFrom = fcntl(from, F_DUPFD_CLOEXEC, 0);
  const int ownTo = ownFrom < 0 ? -1 : fcntl(to, F_DUPFD_CLOEXEC, 0);
  if (ownTo < 0) {
    if (ownFrom >= 0) close(ownFrom);
    return false;
  }
  BesideThread& thread = Thread();
  std::lock_guard lock(thread.mutex);
  EchoState& echo = thread.echo;
  echo.active = true;
  echo.from = ownFrom;
  echo.to = ownTo;
  echo.toStart = toStart;
  echo.told = echo.copied = echo.writebackAt = 0;
  echo.error = 0;
  return true;
#endif
}

void EchoBesideUpTo(long long written) {
#ifdef __EMSCRIPTEN__
  (void)written;
#else
  BesideThread& thread = Thread();
  {
    std::lock_guard lock(thread.mutex);
    if (!thread.echo.active || written <= thread.echo.told) return;
    thread.echo.told = written;
  }
  thread.waiting.notify_one();
#endif
}

int EchoBesideError() {
#ifdef __EMSCRIPTEN__
  return 0;
#else
  return Thread().echo.error.load(std::memory_order_relaxed);
#endif
}

long long FinishEchoBeside(int& error) {
#ifdef __EMSCRIPTEN__
  error = ENOSYS;
  return 0;
#else
  BesideThread& thread = Thread();
  std::unique_lock lock(thread.mutex);
  EchoState& echo = thread.echo;
  thread.done.wait(lock,
                   [&] { return !echo.active || echo.error != 0 || echo.copied >= echo.told; });
  error = echo.error;
  if (echo.active) {
    // The last part's writeback, which the steps did not reach.
    if (error == 0 && echo.copied > echo.writebackAt) {
      const int own = fcntl(echo.to, F_DUPFD_CLOEXEC, 0);
      if (own >= 0) {
        thread.ranges.push_back({own, echo.toStart + echo.writebackAt, echo.toStart + echo.copied});
        thread.waiting.notify_one();
      }
    }
    close(echo.from);
    close(echo.to);
  }
  echo.active = false;
  echo.from = echo.to = -1;
  return echo.copied;
#endif
}

}  // namespace sylvaxis
