#include "platform/threads.h"

#include <algorithm>
#include <utility>

#ifndef __EMSCRIPTEN__
#include <signal.h>

#include <condition_variable>
#include <mutex>
#endif

namespace sylvaxis {

#ifndef __EMSCRIPTEN__
namespace {

extern "C" void* RunThreadBody(void* started) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(started));
  (*body)();
  return nullptr;
}

}  // namespace
#endif

bool StartThread(Thread& thread, std::function<void()> body) {
  thread.started = false;
#ifdef __EMSCRIPTEN__
  (void)body;
  return false;
#else
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  // Blocked here, the signals are blocked in the new thread from its first
  // instruction on, and the caller's own mask comes back as it was.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread.started = pthread_create(&thread.handle, nullptr, RunThreadBody, owned.get()) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (thread.started) owned.release();  // the thread frees it
  return thread.started;
#endif
}

void JoinThread(Thread& thread) {
#ifndef __EMSCRIPTEN__
  if (thread.started) pthread_join(thread.handle, nullptr);
#endif
  thread.started = false;
}

void RunTogether(int threads, const std::function<void()>& body, ThreadStart start) {
  std::vector<Thread> started;
  for (int i = 1; i < threads; ++i) {
    Thread thread;
    if (!start(thread, body)) break;
    started.push_back(thread);
  }
  body();
  for (Thread& thread : started) JoinThread(thread);
}

// The pipeline's state. Under emscripten there is no mutex to take: no
// thread ever starts there, and every stage runs inline.
struct Pipeline {
  // The stages with the source first: for an opened pipeline an ordered
  // stage of the caller's with nothing to run.
  std::vector<PipelineStage> stages;
  std::function<void()> threadSetup;
  bool opened = false;
  bool threaded = false;  // false: every stage runs on the caller, inline
  int workers = 0;

  struct Slot {
    int64_t sequence = -1;  // the batch in it
    size_t done = 0;        // the stages it has been through
    bool claimed = false;   // stage `done` is being run
    bool failed = false;    // it threw: it takes no further stage
  };
  std::vector<Slot> slots;
  std::vector<int64_t> next;  // by ordered stage, the next batch it takes
  int64_t taken = 0;          // batches given a slot
  int64_t left = 0;           // batches through the last stage
  int64_t end = INT64_MAX;    // batches there are, once known
  std::exception_ptr fault;   // the earliest batch's
  int64_t faultAt = INT64_MAX;
#ifndef __EMSCRIPTEN__
  std::mutex mutex;
  std::condition_variable changed;  // the ordered stages, the source and the closing
  std::condition_variable tasks;    // the workers, woken one per task
#endif
  std::vector<Thread> threads;

  size_t Last() const {
    return stages.size() - 1;
  }
  Slot& SlotOf(int64_t sequence) {
    return slots[static_cast<size_t>(sequence) % slots.size()];
  }
  bool Over() const {
    return left >= end;
  }
};

void PipelineCloser::operator()(Pipeline* pipeline) const {
  ClosePipeline(*pipeline);
  delete pipeline;
}

namespace {

// Ends the run after batch `sequence`; nothing after it passes any stage.
void EndAfter(Pipeline& p, int64_t sequence) {
  p.end = std::min(p.end, sequence + 1);
}

// Keeps the exception of batch `sequence` if it is the earliest so far; a
// batch after the end, still at work when the end came, is dropped.
void Keep(Pipeline& p, int64_t sequence, std::exception_ptr fault) {
  if (sequence >= p.end) return;
  if (sequence < p.faultAt) {
    p.fault = std::move(fault);
    p.faultAt = sequence;
  }
  EndAfter(p, sequence);
}

// The earliest batch's exception, unless an end came before that batch
// (a batch still at work when the end came may have thrown first).
std::exception_ptr FaultOf(const Pipeline& p) {
  return p.faultAt < p.end ? p.fault : nullptr;
}

// Every stage of every batch, in order, on the calling thread: batch after
// batch in the one slot, 0.
std::exception_ptr RunInline(Pipeline& p) {
  for (int64_t sequence = 0;; ++sequence) {
    bool last = false;
    for (const PipelineStage& stage : p.stages) {
      try {
        last = stage.run(0, sequence) || last;
      } catch (...) {
        return std::current_exception();
      }
    }
    if (last) return nullptr;
  }
}

#ifndef __EMSCRIPTEN__

using Lock = std::unique_lock<std::mutex>;

void Wake(Pipeline& p) {
  p.changed.notify_all();
  if (p.Over()) p.tasks.notify_all();
}

// Whether stage `s` is an ordered stage that the workers take.
bool OnWorkers(const Pipeline& p, size_t s) {
  return s > 0 && p.stages[s].kind == StageKind::kOrdered &&
         p.stages[s].thread == StageThread::kAnyWorker && p.workers > 0;
}

// Whether a batch that has been through `done` stages may be what a thread
// waiting on `changed` waits for: the next ordered stage it reaches is a
// lane's (its own thread's or the caller's), or there is no worker and the
// lanes take the parallel stages too.
bool WakesLanes(const Pipeline& p, size_t done) {
  if (p.workers == 0) return true;
  for (size_t t = done; t < p.stages.size(); ++t) {
    if (p.stages[t].kind == StageKind::kOrdered) return !OnWorkers(p, t);
  }
  return false;
}

// Runs stage `s` of batch `sequence`, claimed, with the lock released,
// and hands the batch on, waking only the threads that may take it (or
// wait for its slot): a worker that ran it goes on to the next step itself.
void RunStage(Pipeline& p, Lock& lock, size_t s, int64_t sequence, bool byWorker) {
  Pipeline::Slot& slot = p.SlotOf(sequence);
  slot.claimed = true;
  lock.unlock();
  std::exception_ptr fault;
  bool last = false;
  try {
    last = p.stages[s].run(static_cast<size_t>(sequence) % p.slots.size(), sequence);
  } catch (...) {
    fault = std::current_exception();
  }
  lock.lock();
  const int64_t endBefore = p.end;
  slot.claimed = false;
  if (p.stages[s].kind == StageKind::kOrdered) p.next[s] = sequence + 1;
  if (fault) {
    Keep(p, sequence, fault);
    slot.failed = true;
    slot.done = p.Last();
  } else {
    if (last) EndAfter(p, sequence);
    slot.done = s + 1;
  }
  if (s == p.Last()) p.left = sequence + 1;
  if (p.Over()) {
    p.tasks.notify_all();
  } else if (slot.done <= p.Last() && (p.stages[slot.done].kind == StageKind::kParallel ||
                                       (OnWorkers(p, slot.done) && !byWorker))) {
    p.tasks.notify_one();
  }
  if (s == p.Last() || p.end != endBefore || WakesLanes(p, slot.done)) p.changed.notify_all();
}

// Whether the source may give batch p.taken a slot.
bool RoomForNext(const Pipeline& p) {
  return p.taken < p.end && p.taken < p.left + static_cast<int64_t>(p.slots.size());
}

// Gives the next batch a slot, claimed for the source.
int64_t TakeNext(Pipeline& p) {
  const int64_t sequence = p.taken++;
  Pipeline::Slot& slot = p.SlotOf(sequence);
  slot = {sequence, 0, true, false};
  return sequence;
}

// Whether batch `sequence` is where stage `s` can take it: given a slot,
// and before the end.
Pipeline::Slot* Reached(Pipeline& p, int64_t sequence) {
  if (sequence >= p.taken || sequence >= p.end) return nullptr;
  Pipeline::Slot& slot = p.SlotOf(sequence);
  return slot.sequence == sequence ? &slot : nullptr;
}

// One step of ordered stage `s` (not the source), if it can take one: its
// next batch, or a parallel stage before it on that batch that no worker
// has taken. The lock is held on entry and on return.
bool StepOrdered(Pipeline& p, Lock& lock, size_t s, bool byWorker) {
  for (;;) {
    const int64_t sequence = p.next[s];
    Pipeline::Slot* slot = Reached(p, sequence);
    if (slot == nullptr) return false;
    if (slot->done > s) {  // it failed: it skips the stage
      p.next[s] = sequence + 1;
      continue;
    }
    if (slot->claimed) return false;
    if (slot->done == s) {
      if (slot->failed && s == p.Last()) {
        p.next[s] = sequence + 1;
        p.left = sequence + 1;
        Wake(p);
        return true;
      }
      RunStage(p, lock, s, sequence, byWorker);
      return true;
    }
    for (size_t t = slot->done; t < s; ++t) {
      if (p.stages[t].kind != StageKind::kParallel) return false;
    }
    RunStage(p, lock, slot->done, sequence, byWorker);
    return true;
  }
}

// The oldest batch's parallel stage that no one has taken, for a worker or
// a thread that would otherwise wait; false when there is none.
bool StepParallel(Pipeline& p, Lock& lock, bool byWorker) {
  const int64_t upTo = std::min(p.taken, p.end);
  for (int64_t sequence = p.left; sequence < upTo; ++sequence) {
    Pipeline::Slot& slot = p.SlotOf(sequence);
    if (slot.sequence != sequence || slot.claimed || slot.failed || slot.done > p.Last()) continue;
    if (p.stages[slot.done].kind != StageKind::kParallel) continue;
    RunStage(p, lock, slot.done, sequence, byWorker);
    return true;
  }
  return false;
}

// A worker: the ordered stages left to any worker first, the latest
// first, so that finished batches leave; else the oldest parallel task.
void Work(Pipeline& p) {
  Lock lock(p.mutex);
  while (!p.Over()) {
    bool stepped = false;
    for (size_t s = p.Last(); s > 0 && !stepped; --s) {
      if (OnWorkers(p, s)) stepped = StepOrdered(p, lock, s, true);
    }
    if (stepped || StepParallel(p, lock, true)) continue;
    p.tasks.wait(lock);
  }
}

// A thread running a lane of ordered stages (`mine`, the source perhaps
// among them), the latest first. With no worker beside it, it takes a
// parallel task rather than wait. The caller's lane returns once the run
// is over; another once its stages have nothing more to take.
void RunLane(Pipeline& p, const std::vector<size_t>& mine, bool caller) {
  Lock lock(p.mutex);
  for (;;) {
    if (p.Over()) return;
    bool stepped = false;
    bool more = false;
    for (auto s = mine.rbegin(); s != mine.rend() && !stepped; ++s) {
      if (*s == 0) {
        more = more || p.taken < p.end;
        if (RoomForNext(p)) {
          RunStage(p, lock, 0, TakeNext(p), false);
          stepped = true;
        }
      } else {
        more = more || p.next[*s] < p.end;
        stepped = StepOrdered(p, lock, *s, false);
      }
    }
    if (stepped) continue;
    if (!more && !caller) return;
    if (p.workers == 0 && StepParallel(p, lock, false)) continue;
    p.changed.wait(lock);
  }
}

// Starts the threads of the stages with threads of their own, then the
// workers: `threads` in all with the caller's. Returns the ordered stages
// left to the caller.
std::vector<size_t> StartThreads(Pipeline& p, const PipelinePlan& plan) {
  int budget = plan.threads - 1;
  std::vector<size_t> callers;
  const auto startOne = [&](std::function<void()> body) {
    Thread thread;
    if (budget <= 0 || !plan.start(thread, [setup = p.threadSetup, body = std::move(body)] {
          if (setup) setup();
          body();
        })) {
      return false;
    }
    --budget;
    p.threads.push_back(thread);
    return true;
  };
  for (size_t s = 0; s < p.stages.size(); ++s) {
    const PipelineStage& stage = p.stages[s];
    if (stage.kind != StageKind::kOrdered) continue;
    if (stage.thread == StageThread::kOwn && !(p.opened && s == 0) &&
        startOne([&p, s] { RunLane(p, {s}, false); })) {
      continue;
    }
    if (stage.thread != StageThread::kAnyWorker || s == 0) callers.push_back(s);
  }
  const int workers = budget;
  for (int i = 0; i < workers; ++i) {
    std::lock_guard lock(p.mutex);
    if (!startOne([&p] { Work(p); })) break;
    ++p.workers;
  }
  std::lock_guard lock(p.mutex);
  if (p.workers == 0) {
    for (size_t s = 1; s < p.stages.size(); ++s) {
      if (p.stages[s].kind == StageKind::kOrdered &&
          p.stages[s].thread == StageThread::kAnyWorker) {
        callers.push_back(s);
      }
    }
    std::sort(callers.begin(), callers.end());
  }
  return callers;
}

void EndThreads(Pipeline& p) {
  {
    std::lock_guard lock(p.mutex);
    p.end = std::min(p.end, p.taken);
    // Batches given a slot but never handed on (their source stopped)
    // leave as they are.
    if (p.left < p.end) {
      // Only an opened pipeline's caller gets here with batches in flight;
      // ClosePipeline waited for them.
      p.end = p.left;
    }
  }
  p.changed.notify_all();
  p.tasks.notify_all();
  for (Thread& thread : p.threads) JoinThread(thread);
  p.threads.clear();
}

#endif

void Prepare(Pipeline& p, const PipelinePlan& plan, bool opened) {
  p.opened = opened;
  p.threadSetup = plan.threadSetup;
  if (opened) p.stages.push_back({StageKind::kOrdered, StageThread::kCaller, nullptr});
  p.stages.insert(p.stages.end(), plan.stages.begin(), plan.stages.end());
  p.next.assign(p.stages.size(), 0);
  p.slots.resize(std::max<size_t>(plan.slots, 1));
}

}  // namespace

std::exception_ptr RunPipeline(const PipelinePlan& plan) {
  Pipeline p;
  Prepare(p, plan, false);
#ifndef __EMSCRIPTEN__
  if (plan.threads > 1 && p.slots.size() > 1) {
    const std::vector<size_t> callers = StartThreads(p, plan);
    if (!p.threads.empty()) {
      RunLane(p, callers, true);
      const std::exception_ptr fault = FaultOf(p);
      EndThreads(p);
      return fault;
    }
  }
#endif
  return RunInline(p);
}

OpenedPipeline OpenPipeline(const PipelinePlan& plan) {
  OpenedPipeline p(new Pipeline);
  Prepare(*p, plan, true);
#ifndef __EMSCRIPTEN__
  if (plan.threads > 1 && p->slots.size() > 1) {
    const std::vector<size_t> callers = StartThreads(*p, plan);
    // The caller fills and hands on: a stage left to it would never run.
    // Then nothing runs beside it.
    if (callers.size() > 1) {
      EndThreads(*p);
      p->workers = 0;
      p->end = INT64_MAX;
    }
    p->threaded = !p->threads.empty();
  }
#endif
  if (!p->threaded) p->slots.resize(1);
  return p;
}

bool PipelineHasThreads(const Pipeline& p) {
  return p.threaded;
}

bool TakeSlot(Pipeline& p, size_t& slot) {
  if (!p.threaded) {
    if (p.taken >= p.end) return false;
    slot = 0;
    return true;
  }
#ifndef __EMSCRIPTEN__
  Lock lock(p.mutex);
  p.changed.wait(lock, [&] { return p.taken >= p.end || RoomForNext(p); });
  if (p.taken >= p.end) return false;
  slot = static_cast<size_t>(TakeNext(p)) % p.slots.size();
#endif
  return true;
}

bool PassBatch(Pipeline& p, size_t slot) {
  if (!p.threaded) {
    const int64_t sequence = p.taken++;
    bool last = false;
    for (size_t s = 1; s < p.stages.size(); ++s) {
      try {
        last = p.stages[s].run(slot, sequence) || last;
      } catch (...) {
        Keep(p, sequence, std::current_exception());
        return false;
      }
    }
    p.left = sequence + 1;
    if (last) EndAfter(p, sequence);
    return p.taken < p.end;
  }
#ifndef __EMSCRIPTEN__
  Lock lock(p.mutex);
  const int64_t sequence = p.slots[slot].sequence;
  Pipeline::Slot& held = p.SlotOf(sequence);
  held.claimed = false;
  held.done = 1;
  if (p.stages[1].kind == StageKind::kParallel || OnWorkers(p, 1)) p.tasks.notify_one();
  if (WakesLanes(p, 1)) p.changed.notify_all();
  return p.taken < p.end;
#else
  return false;
#endif
}

std::exception_ptr AwaitBatches(Pipeline& p) {
#ifndef __EMSCRIPTEN__
  if (p.threaded) {
    Lock lock(p.mutex);
    const int64_t upTo = p.taken;
    p.changed.wait(lock, [&] { return p.left >= std::min(upTo, p.end); });
    return FaultOf(p);
  }
#endif
  return FaultOf(p);
}

std::exception_ptr ClosePipeline(Pipeline& p) {
  std::exception_ptr fault = AwaitBatches(p);
#ifndef __EMSCRIPTEN__
  if (p.threaded) EndThreads(p);
#endif
  p.end = std::min(p.end, p.taken);
  p.threaded = false;
  return fault;
}

}  // namespace sylvaxis
