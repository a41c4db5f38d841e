// The one place threads are started and waited for.
//
// A thread is started with every signal blocked in it, so that signals stay
// the main thread's, whose handlers act on them, and a failed start is a
// value: the work then runs on the caller's thread instead, with the same
// results. (Plain POSIX threads: starting one needs no more than the process
// has, even when it has used up its file descriptors.) The WebAssembly build
// has no threads: there every start fails, and everything runs in order on
// the caller's thread.
//
// The ordered batch pipeline is the one shape of the grower, the mesh tool's
// record batches and the scene's write-behind: numbered batches in a fixed
// pool of slots pass through a list of stages, ordered ones (one batch at a
// time, in number order) and parallel ones (any thread, any order), and
// leave by the last stage, which is ordered, so their results are taken in
// order. A slot is filled again only once its batch has left, so a slow
// stage makes the others wait instead of memory grow. Its waits are here
// and nowhere else. Nothing here is process-wide: each pipeline belongs to
// the run that opened it, with threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <pthread.h>
#endif

namespace sylvaxis {

// A thread started by StartThread, to be joined once.
struct Thread {
#ifndef __EMSCRIPTEN__
  pthread_t handle{};
#endif
  bool started = false;
};

// Starts `body` on a new thread: false, with `body` never run, when the
// system has no thread to give (always in the WebAssembly build).
bool StartThread(Thread& thread, std::function<void()> body);

// How a pipeline or pool starts its threads: StartThread, or a stand-in of
// the tests' that fails where they choose.
using ThreadStart = bool (*)(Thread&, std::function<void()>);

// Waits for the thread to end; nothing for one never started.
void JoinThread(Thread& thread);

// Runs `body` on `threads` threads at once, the calling thread one of them,
// and returns once every one has returned; fewer run when the system gives
// fewer (on the calling thread alone, at worst). Each thread takes its own
// work from what `body` shares.
void RunTogether(int threads, const std::function<void()>& body, ThreadStart start = StartThread);

// An ordered stage takes the batches one at a time in number order on one
// thread: its own, the caller's, or whichever of the pipeline's workers is
// free. A parallel stage takes any batch that reached it on any worker; an
// ordered stage waiting for a batch takes the parallel stages before it
// itself when no worker has.
enum class StageKind { kOrdered, kParallel };
enum class StageThread { kAnyWorker, kOwn, kCaller };

struct PipelineStage {
  StageKind kind = StageKind::kOrdered;
  StageThread thread = StageThread::kAnyWorker;  // for ordered stages
  // Works on the batch in `slot` (an index into the caller's own pool),
  // number `sequence`. True when no batch after it is to pass: the last
  // one, or one whose fault ends the run. What it throws ends the run too,
  // once every earlier batch has left: the batch takes no further stage.
  std::function<bool(size_t slot, int64_t sequence)> run;
};

struct PipelinePlan {
  // For RunPipeline the first stage is the source: it fills a free slot.
  // For OpenPipeline the caller is the source and every stage follows it.
  // The last stage is ordered.
  std::vector<PipelineStage> stages;
  size_t slots = 1;  // batches in flight at most
  int threads = 1;   // in all, the caller's included; 1 runs all on it
  // Run first on every thread the pipeline starts (the arithmetic mode is
  // per thread).
  std::function<void()> threadSetup;
  ThreadStart start = StartThread;
};

struct Pipeline;

// Closes the pipeline (ClosePipeline) and frees it.
struct PipelineCloser {
  void operator()(Pipeline* pipeline) const;
};
using OpenedPipeline = std::unique_ptr<Pipeline, PipelineCloser>;

// Runs the plan until its source or a fault ends it, the caller's thread
// taking the caller's stages (and every stage whose thread did not start).
// The earliest batch's exception, or null.
std::exception_ptr RunPipeline(const PipelinePlan& plan);

// A pipeline whose batches the caller hands in itself (OpenPipeline's
// stages take no caller's thread: the caller is busy filling). With one
// thread, or none started, every stage runs in PassBatch on the caller.
OpenedPipeline OpenPipeline(const PipelinePlan& plan);

// Whether the pipeline's stages run on threads of its own.
bool PipelineHasThreads(const Pipeline& pipeline);

// A free slot for the next batch, waiting for one; false once the run has
// ended (a fault, or a stage's true), when no further batch is taken.
// Several threads may hand in batches at once, each filling its own slot.
bool TakeSlot(Pipeline& pipeline, size_t& slot);

// Hands the batch in `slot`, filled, on to the stages. False once the run
// has ended.
bool PassBatch(Pipeline& pipeline, size_t slot);

// Waits until every batch given a slot so far has left the pipeline (or
// the run has ended), and returns the earliest batch's exception, or null.
// Not while holding a slot of one's own.
std::exception_ptr AwaitBatches(Pipeline& pipeline);

// Waits for the batches handed in, ends the threads, and returns the
// earliest batch's exception, or null.
std::exception_ptr ClosePipeline(Pipeline& pipeline);

}  // namespace sylvaxis
