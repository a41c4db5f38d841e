#include "growth/pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "growth/decisions.h"
#include "growth/grow_branch.h"
#include "platform/cpus.h"
#include "preview/views.h"
#include "scene/part_files.h"
#include "scene/records.h"

namespace sylvaxis {

namespace {

// Segments per batch: large enough that the stages wake each other a few
// hundred times in a tree of millions, not thousands, small enough that the
// pool stays a few tens of megabytes.
constexpr int kBatchSegments = 2048;

// Batches in the pool beyond one per thread: one in each sequential stage
// and one waiting before each.
constexpr int kSpareBatches = 6;

// Data written by one thread and read by others are kept this far apart.
constexpr size_t kCacheLine = 64;

// More threads than this only wait for the sequential stages.
constexpr int kMostThreads = 64;

// The threads a run takes unless told: the two sequential chains (the
// decisions and the placing), the writer and five workers for the angles,
// the shapes and the text, which keep up with both chains; seven were
// measured to be slower, ten and twelve no faster.
constexpr int kDefaultThreads = 8;

// The extended value nearest to 0.95: children start 95 % of the way along.
const Extended kNinetyFivePercent = ExtendedFromBits({false, 0x3FFE, 0xF333333333333333ULL});

// What follows from a segment's plan alone: its direction and the two
// offsets, to its end point and to its children's start point.
struct SegmentShape {
  SegmentDirection direction;
  Extended toEnd[3];       // direction x len
  Extended toChildren[3];  // (direction x len) x 0.95
};

// The states in the order a batch passes through them: AwaitBatch's ">="
// asks whether a batch has got at least as far as a state.
enum class BatchState { kFree, kDecided, kShaped, kPlaced, kFormatted };

struct Batch {
  int64_t firstRecord = 0;
  int count = 0;
  std::optional<RecordFault> fault;  // the batch's first, and its last record
  std::unique_ptr<SegmentPlan[]> plans;
  std::unique_ptr<SegmentShape[]> shapes;
  std::unique_ptr<SegmentPlace[]> places;
  std::unique_ptr<char[]> text;  // one slot of `slotSize` per record
  // Where the angles wait for the shaping: the stored angles of the path
  // the batch begins on, then of the path up to the record being shaped.
  std::unique_ptr<Real48[]> pathA, pathB;
  // Guarded by the pipeline's mutex.
  BatchState state = BatchState::kFree;
  bool shapeClaimed = false;
  bool textClaimed = false;
};

// What every stage of one run reads, and the placing stage's own chain.
struct GrowthRun {
  RunContext& context;
  const TreeParameters& params;
  std::string leafOpening;
  size_t leafLength;
  size_t slotSize;
  bool drawn;  // the picture is shown or saved, so every segment is drawn
  // The views' range check of an undrawn run goes with the text, where
  // workers take it off both chains; with no worker it stays in the placing,
  // since the decisions' thread, the slower chain, would take its share.
  bool viewsWithText = false;
  // Where the decisions leave the angles to the shaping: what it forms
  // them from, read here, off the decisions' lines.
  bool anglesLater;
  AngleSteps angleSteps;
  Real48 trunkX, trunkY, trunkZ;
  // The children's start point of the latest branch segment at each depth.
  std::unique_ptr<Real48[]> childStarts;
  // Written for every segment by the decisions' thread: on cache lines of
  // its own, apart from what the other stages read.
  alignas(kCacheLine) Decisions decisions;
  alignas(kCacheLine) char decisionsPadding[kCacheLine];

  GrowthRun(RunContext& runContext, const TreeParameters& treeParams, const BranchStart& start)
      : context(runContext),
        params(treeParams),
        leafOpening(LeafRecordOpening(treeParams)),
        leafLength(LeafRecordLength(leafOpening)),
        slotSize(std::max(leafLength, kBranchRecordLength)),
        drawn(PreviewIsDrawn(runContext.preview)),
        trunkX(start.x),
        trunkY(start.y),
        trunkZ(start.z),
        childStarts(std::make_unique<Real48[]>(3 * static_cast<size_t>(kMaxGrowthDepth))),
        decisions(treeParams, runContext.RandomSeed, start.len, start.a, start.b, start.branches),
        decisionsPadding{} {
    anglesLater = decisions.anglesLater;
    angleSteps = AngleStepsOf(decisions);
  }
};

std::unique_ptr<Batch> MakeBatch(const GrowthRun& run) {
  auto batch = std::make_unique<Batch>();
  batch->plans = std::make_unique<SegmentPlan[]>(kBatchSegments);
  batch->shapes = std::make_unique<SegmentShape[]>(kBatchSegments);
  batch->places = std::make_unique<SegmentPlace[]>(kBatchSegments);
  // Left unwritten: every slot is formatted before it is read, and the pages
  // are then first touched by the threads that format them, not all here
  // before the tree starts.
  batch->text.reset(new char[run.slotSize * kBatchSegments]);
  if (run.decisions.anglesLater) {
    batch->pathA = std::make_unique<Real48[]>(static_cast<size_t>(run.decisions.deepest) + 1);
    batch->pathB = std::make_unique<Real48[]>(static_cast<size_t>(run.decisions.deepest) + 1);
  }
  return batch;
}

// Whether step `step` of the batch's record `index` is to be taken: it
// comes before the batch's fault, if there is one.
bool Takes(const Batch& batch, int index, int step) {
  return Precedes(batch.firstRecord + index, step, batch.fault);
}

// Keeps the first of the batch's fault and one raised at record `index`.
void Keep(Batch& batch, int index, int step, const Fault& raised) {
  if (Takes(batch, index, step)) batch.fault = RecordFault{batch.firstRecord + index, step, raised};
}

// Runs `work(index)` over the batch's records that take `step`, catching
// the first fault raised; `step` may be advanced by the work.
template <class Work>
void ForRecords(Batch& batch, int firstStep, Work work) {
  int index = 0;
  int step = firstStep;
  try {
    for (; index < batch.count; ++index) {
      step = firstStep;
      if (!Takes(batch, index, step)) break;
      work(index, step);
    }
  } catch (const Fault& raised) {
    Keep(batch, index, step, raised);
  }
}

void DecideBatch(GrowthRun& run, Batch& batch) {
  if (run.decisions.anglesLater) AnglesOfPath(run.decisions, batch.pathA.get(), batch.pathB.get());
  batch.firstRecord = run.decisions.decided;
  batch.fault.reset();
  batch.count = DecideSegments(run.decisions, batch.plans.get(), kBatchSegments, batch.fault);
}

// The products of step 2 that need no position, and before them the
// angles where the decisions left them. None of them can fault: the
// angles are within bounds, |Sin|, |Cos| <= 1 and every length is a Real48.
void ShapeBatch(const GrowthRun& run, Batch& batch) {
  ForRecords(batch, kStepPosition, [&](int i, int&) {
    SegmentPlan& plan = batch.plans[i];
    if (run.anglesLater) {
      FormAngles(run.angleSteps, plan, batch.pathA.get(), batch.pathB.get());
    }
    SegmentShape& shape = batch.shapes[i];
    const auto [angleA, angleB] = SinCos(LoadReal48(plan.a), LoadReal48(plan.b));
    const Extended length = LoadReal48(plan.len);
    shape.direction = {angleA.sin, angleA.cos * angleB.cos, angleB.sin};
    shape.toEnd[0] = shape.direction.sinA * length;
    shape.toEnd[1] = shape.direction.up * length;
    shape.toEnd[2] = shape.direction.sinB * length;
    for (int k = 0; k < 3; ++k) shape.toChildren[k] = shape.toEnd[k] * kNinetyFivePercent;
  });
}

// Steps 2 and 6 in record order: every start point is its parent's
// children's start point.
void PlaceBatch(GrowthRun& run, Batch& batch) {
  ForRecords(batch, kStepPosition, [&](int i, int& step) {
    const SegmentPlan& plan = batch.plans[i];
    const SegmentShape& shape = batch.shapes[i];
    SegmentPlace& place = batch.places[i];
    if (plan.depth == 0) {
      place.x = run.trunkX;
      place.y = run.trunkY;
      place.z = run.trunkZ;
    } else {
      const Real48* start = &run.childStarts[3 * static_cast<size_t>(plan.depth - 1)];
      place.x = start[0];
      place.y = start[1];
      place.z = start[2];
    }
    // 2. End point, and the children's start point at 95 %.
    place.ex = StoreReal48(LoadReal48(place.x) + shape.toEnd[0]);
    place.ey = StoreReal48(LoadReal48(place.y) + shape.toEnd[1]);
    place.ez = StoreReal48(LoadReal48(place.z) + shape.toEnd[2]);
    Real48* children = &run.childStarts[3 * static_cast<size_t>(plan.depth)];
    children[0] = StoreReal48(LoadReal48(place.x) + shape.toChildren[0]);
    children[1] = StoreReal48(LoadReal48(place.y) + shape.toChildren[1]);
    children[2] = StoreReal48(LoadReal48(place.z) + shape.toChildren[2]);
    // 6. The views: drawn here, in order, when the picture is kept;
    //    otherwise counted, and their range checked here or with the text.
    step = kStepViews;
    if (!Takes(batch, i, step)) return;
    if (run.drawn) {
      DrawSegmentViews(run.context.preview, run.context.console, run.params, place.x, place.y,
                       place.z, place.ex, place.ey, place.ez, plan.colour);
      return;
    }
    if (!run.viewsWithText) {
      CheckSegmentViews(run.params, place.x, place.y, place.z, place.ex, place.ey, place.ez);
    }
    CountUndrawnSegment(run.context.preview, run.context.console);
  });
}

// Whether record i is a leaf with the start point and length of record
// i - 1, a leaf too: sibling leaves, whose records differ in their rotation
// alone.
bool SiblingLeaf(const Batch& batch, int i) {
  if (i == 0 || !batch.plans[i].leaf || !batch.plans[i - 1].leaf) return false;
  const SegmentPlace& place = batch.places[i];
  const SegmentPlace& before = batch.places[i - 1];
  return LoadReal48(batch.plans[i].len) == LoadReal48(batch.plans[i - 1].len) &&
         LoadReal48(place.x) == LoadReal48(before.x) &&
         LoadReal48(place.y) == LoadReal48(before.y) && LoadReal48(place.z) == LoadReal48(before.z);
}

// Step 3's text, and where the views' range check goes with it, step 6: it
// needs the segment's place alone, so it can be taken off the placing's
// chain. The batch keeps the first fault in record and step order whichever
// stage finds it, and nothing is written before its text is formed, so the
// run ends where and how it would with the check in the placing.
void FormatBatch(const GrowthRun& run, Batch& batch) {
  ForRecords(batch, kStepRecord, [&](int i, int& step) {
    const SegmentPlan& plan = batch.plans[i];
    const SegmentPlace& place = batch.places[i];
    char* out = &batch.text[run.slotSize * static_cast<size_t>(i)];
    if (plan.leaf) {
      const SegmentShape& shape = batch.shapes[i];
      if (SiblingLeaf(batch, i)) {
        // The same numbers give the same text: only the rotation is new.
        std::memcpy(out, out - run.slotSize, run.leafLength);
        RewriteLeafRotation(run.leafOpening, shape.direction, out);
      } else {
        WriteLeafRecord(run.params, run.leafOpening, place, plan.len, shape.direction, out);
      }
    } else {
      WriteBranchRecord(run.params, place, plan.len, plan.divisionFactor, out);
    }
    step = kStepViews;
    if (run.viewsWithText && Takes(batch, i, step)) {
      CheckSegmentViews(run.params, place.x, place.y, place.z, place.ex, place.ey, place.ez);
    }
  });
}

// Step 3's lines, in order.
void WriteBatch(const GrowthRun& run, Batch& batch) {
  ForRecords(batch, kStepRecord, [&](int i, int&) {
    const char* text = &batch.text[run.slotSize * static_cast<size_t>(i)];
    if (batch.plans[i].leaf) {
      AppendLeafRecord(run.context.parts, std::string_view(text, run.leafLength));
    } else {
      AppendBranchRecord(run.context.parts, std::string_view(text, kBranchRecordLength));
    }
  });
}

std::optional<Fault> FaultOf(const Batch& batch) {
  if (!batch.fault) return std::nullopt;
  return batch.fault->fault;
}

// Every stage on the calling thread, a batch at a time.
std::optional<Fault> GrowOnOneThread(GrowthRun& run) {
  const std::unique_ptr<Batch> batch = MakeBatch(run);
  for (;;) {
    DecideBatch(run, *batch);
    ShapeBatch(run, *batch);
    PlaceBatch(run, *batch);
    FormatBatch(run, *batch);
    WriteBatch(run, *batch);
    if (batch->fault) return FaultOf(*batch);
    if (run.decisions.finished) return std::nullopt;
  }
}

// The pool and the hand-over between the stages.
struct Pipeline {
  GrowthRun& run;
  std::vector<std::unique_ptr<Batch>> pool;
  std::mutex mutex;
  std::condition_variable changed;    // the sequential stages wait on this
  std::condition_variable taskReady;  // the workers wait on this, woken one per task
  int64_t decided = 0;                // batches handed on by the decisions
  int64_t written = 0;                // batches the writer is done with
  // Three things end a run, each set by one stage: the decisions set
  // run.decisions.finished at the tree's last segment, and with it `end`, the
  // count of batches there are; placing lowers `end` to a batch that holds a
  // fault, so nothing after it is placed, formatted or written; the writer
  // sets `finished` once it stops (at `end`, or at a fault it writes), and
  // every stage then stops waiting. All three are guarded by the mutex.
  int64_t end = INT64_MAX;  // batches there are, once known
  bool finished = false;    // the writer has stopped
  std::optional<Fault> result;
  bool decisionsAlsoWork = false;  // no worker thread: the decisions shape and format too

  Batch& Slot(int64_t sequence) { return *pool[static_cast<size_t>(sequence) % pool.size()]; }
};

// Takes the oldest placed batch whose text no one has claimed, if there is
// one, and formats it. The lock is held on entry and on return.
void FormatOneIfWaiting(Pipeline& pipeline, std::unique_lock<std::mutex>& lock) {
  for (int64_t sequence = pipeline.written; sequence < pipeline.decided; ++sequence) {
    Batch& batch = pipeline.Slot(sequence);
    if (batch.state != BatchState::kPlaced || batch.textClaimed) continue;
    batch.textClaimed = true;
    lock.unlock();
    FormatBatch(pipeline.run, batch);
    lock.lock();
    batch.state = BatchState::kFormatted;
    pipeline.changed.notify_all();
    return;
  }
}

// With no worker beside them (two threads in all), the decisions' thread
// also shapes each batch it decides and formats one placed batch after
// each, so that the two threads share the work instead of the main
// thread doing all but the decisions.
void Decide(Pipeline& pipeline) {
  for (int64_t sequence = 0;; ++sequence) {
    Batch* batch;
    {
      std::unique_lock lock(pipeline.mutex);
      pipeline.changed.wait(lock, [&] {
        return sequence >= pipeline.end || pipeline.finished ||
               sequence < pipeline.written + static_cast<int64_t>(pipeline.pool.size());
      });
      if (sequence >= pipeline.end || pipeline.finished) return;
      batch = &pipeline.Slot(sequence);
    }
    DecideBatch(pipeline.run, *batch);
    std::unique_lock lock(pipeline.mutex);
    batch->state = BatchState::kDecided;
    batch->shapeClaimed = pipeline.decisionsAlsoWork;
    batch->textClaimed = false;
    pipeline.decided = sequence + 1;
    if (pipeline.run.decisions.finished) pipeline.end = std::min(pipeline.end, sequence + 1);
    pipeline.changed.notify_all();
    pipeline.taskReady.notify_one();
    if (pipeline.decisionsAlsoWork) {
      lock.unlock();
      ShapeBatch(pipeline.run, *batch);
      lock.lock();
      batch->state = BatchState::kShaped;
      pipeline.changed.notify_all();
      FormatOneIfWaiting(pipeline, lock);
    }
    if (pipeline.run.decisions.finished) return;
  }
}

// Takes the batch's parallel task of `from` into `to` itself when no worker
// has, otherwise waits for it. The lock is held on entry and on return.
template <class Task>
void Complete(Pipeline& pipeline, std::unique_lock<std::mutex>& lock, Batch& batch, BatchState from,
              BatchState to, bool& claimed, Task task) {
  if (batch.state == from && !claimed) {
    claimed = true;
    lock.unlock();
    task();
    lock.lock();
    batch.state = to;
    pipeline.changed.notify_all();
  }
  pipeline.changed.wait(lock, [&] { return batch.state == to; });
}

// Waits until batch `sequence` has reached `state`, or returns false when
// there is no such batch.
bool AwaitBatch(Pipeline& pipeline, std::unique_lock<std::mutex>& lock, int64_t sequence,
                BatchState state) {
  pipeline.changed.wait(lock, [&] {
    return sequence >= pipeline.end || pipeline.finished ||
           (sequence < pipeline.decided && pipeline.Slot(sequence).state >= state);
  });
  return sequence < pipeline.end && !pipeline.finished;
}

// The writer's part for batch `sequence`; returns false when the run stops.
bool WriteInOrder(Pipeline& pipeline, std::unique_lock<std::mutex>& lock, int64_t sequence) {
  if (!AwaitBatch(pipeline, lock, sequence, BatchState::kPlaced)) {
    if (sequence >= pipeline.end) pipeline.finished = true;
    pipeline.changed.notify_all();
    return false;
  }
  Batch& batch = pipeline.Slot(sequence);
  Complete(pipeline, lock, batch, BatchState::kPlaced, BatchState::kFormatted, batch.textClaimed,
           [&] { FormatBatch(pipeline.run, batch); });
  lock.unlock();
  WriteBatch(pipeline.run, batch);
  lock.lock();
  if (batch.fault) {
    pipeline.result = FaultOf(batch);
    pipeline.finished = true;
    pipeline.changed.notify_all();
    return false;
  }
  batch.state = BatchState::kFree;
  pipeline.written = sequence + 1;
  pipeline.changed.notify_all();
  return true;
}

void Write(Pipeline& pipeline) {
  std::unique_lock lock(pipeline.mutex);
  for (int64_t sequence = 0; WriteInOrder(pipeline, lock, sequence); ++sequence) {
  }
}

// Positions and views on the calling thread, which owns the preview; the
// writing too when no thread of its own does it.
void Place(Pipeline& pipeline, bool writes) {
  // Where the decisions' thread formats too, the writing here keeps one
  // batch behind the placing, so that the other thread may take a placed
  // batch's text before this one needs it.
  const int64_t lag = writes && pipeline.decisionsAlsoWork ? 1 : 0;
  int64_t unwritten = 0;
  std::unique_lock lock(pipeline.mutex);
  for (int64_t sequence = 0;; ++sequence) {
    if (!AwaitBatch(pipeline, lock, sequence, BatchState::kDecided)) break;
    Batch& batch = pipeline.Slot(sequence);
    Complete(pipeline, lock, batch, BatchState::kDecided, BatchState::kShaped, batch.shapeClaimed,
             [&] { ShapeBatch(pipeline.run, batch); });
    lock.unlock();
    PlaceBatch(pipeline.run, batch);
    lock.lock();
    batch.state = BatchState::kPlaced;
    // Nothing after a faulted record is placed, formatted or written. (Read
    // now: once the batch is handed on, its text may add a fault.)
    const bool faulted = batch.fault.has_value();
    if (faulted) pipeline.end = std::min(pipeline.end, sequence + 1);
    pipeline.changed.notify_all();
    pipeline.taskReady.notify_one();
    bool writing = writes;
    while (writing && unwritten <= sequence - lag) {
      writing = WriteInOrder(pipeline, lock, unwritten++);
    }
    if (writes && !writing) break;
    if (faulted) break;
  }
  // The batches placed but not yet written, up to the last or a fault.
  while (writes && WriteInOrder(pipeline, lock, unwritten)) ++unwritten;
  if (writes) {
    pipeline.finished = true;
    pipeline.changed.notify_all();
  }
}

// The parallel tasks, oldest batch first.
void Work(Pipeline& pipeline) {
  std::unique_lock lock(pipeline.mutex);
  for (;;) {
    Batch* task = nullptr;
    bool shape = false;
    pipeline.taskReady.wait(lock, [&] {
      if (pipeline.finished) return true;
      for (int64_t sequence = pipeline.written; sequence < pipeline.decided; ++sequence) {
        Batch& batch = pipeline.Slot(sequence);
        if (batch.state == BatchState::kDecided && !batch.shapeClaimed) {
          task = &batch;
          shape = true;
          return true;
        }
        if (batch.state == BatchState::kPlaced && !batch.textClaimed) {
          task = &batch;
          shape = false;
          return true;
        }
      }
      return false;
    });
    if (task == nullptr) return;
    (shape ? task->shapeClaimed : task->textClaimed) = true;
    lock.unlock();
    if (shape) {
      ShapeBatch(pipeline.run, *task);
    } else {
      FormatBatch(pipeline.run, *task);
    }
    lock.lock();
    task->state = shape ? BatchState::kShaped : BatchState::kFormatted;
    pipeline.changed.notify_all();
  }
}

// A thread of the pipeline, running one stage's loop. The arithmetic mode
// is per thread, and signals are left to the main thread, whose handlers act
// on them. (Plain POSIX threads: a failed start is a value to act on, and
// starting one needs no more than the process has, even when it has used up
// its file descriptors.)
struct StageThread {
  void (*body)(Pipeline&);
  Pipeline* pipeline;
  pthread_t thread;
};

extern "C" void* RunStage(void* started) {
  const StageThread& stage = *static_cast<const StageThread*>(started);
  SetArithmeticMode();
  stage.body(*stage.pipeline);
  return nullptr;
}

// Starts the stage; false when the system has no thread to give.
bool StartStage(std::vector<StageThread>& stages, void (*body)(Pipeline&), Pipeline& pipeline) {
  stages.push_back({body, &pipeline, {}});
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const bool started =
      pthread_create(&stages.back().thread, nullptr, RunStage, &stages.back()) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) stages.pop_back();
  return started;
}

std::optional<Fault> GrowOnThreads(GrowthRun& run, int threads) {
  Pipeline pipeline{run, {}, {}, {}, {}, 0, 0, INT64_MAX, false, std::nullopt, threads == 2};
  run.viewsWithText = !run.drawn && threads >= 3;
  for (int i = 0; i < threads + kSpareBatches; ++i) pipeline.pool.push_back(MakeBatch(run));
  // The decisions and the main thread's placing always; a writer of its own
  // from three threads on; the rest are workers. Without a thread for the
  // decisions everything runs here; without one for the writer the main
  // thread writes too; fewer workers only leave more to the others.
  std::vector<StageThread> stages;
  stages.reserve(static_cast<size_t>(threads));
  if (!StartStage(stages, Decide, pipeline)) return GrowOnOneThread(run);
  const bool writer = threads >= 3 && StartStage(stages, Write, pipeline);
  for (int i = writer ? 3 : 2; i < threads; ++i) StartStage(stages, Work, pipeline);
  Place(pipeline, !writer);
  {
    std::unique_lock lock(pipeline.mutex);
    pipeline.changed.wait(lock, [&] { return pipeline.finished; });
    pipeline.taskReady.notify_all();
  }
  for (StageThread& stage : stages) pthread_join(stage.thread, nullptr);
  return pipeline.result;
}

}  // namespace

int GrowthThreads(int asked) {
  return ThreadsToUse(asked, kDefaultThreads, kMostThreads);
}

std::optional<Fault> GrowInPipeline(RunContext& context, const TreeParameters& params,
                                    const BranchStart& start, int threads) {
  GrowthRun run(context, params, start);
  if (threads <= 1) return GrowOnOneThread(run);
  return GrowOnThreads(run, threads);
}

}  // namespace sylvaxis
