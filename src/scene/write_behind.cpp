#include "scene/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#ifndef __EMSCRIPTEN__
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#endif

namespace sylvaxis {

namespace {

bool beside = false;

#ifndef __EMSCRIPTEN__
struct WritebackRange {
  int fd;  // the thread's own duplicate, closed once started
  long long from, upTo;
};

// The ranges waiting for their start, and the thread that starts them. It
// lives as long as the process: it holds no file but the duplicates it is
// given, and an exit in the middle of a start only leaves the start undone.
struct WritebackThread {
  std::mutex mutex;
  std::condition_variable waiting;
  std::deque<WritebackRange> ranges;
};

WritebackThread& Thread() {
  static WritebackThread* const thread = new WritebackThread;
  return *thread;
}

extern "C" void* StartRanges(void*) {
  WritebackThread& thread = Thread();
  std::unique_lock lock(thread.mutex);
  for (;;) {
    thread.waiting.wait(lock, [&] { return !thread.ranges.empty(); });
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
    const bool ok = pthread_create(&started, nullptr, StartRanges, nullptr) == 0;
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
      WritebackThread& thread = Thread();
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

}  // namespace sylvaxis
