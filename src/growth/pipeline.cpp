#include "growth/pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "growth/decisions.h"
#include "growth/grow_branch.h"
#include "platform/cpus.h"
#include "platform/threads.h"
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

// The stages, on the pipeline of platform/threads.h: the decisions on a
// thread of their own, the placing on the calling thread, which owns the
// preview, the writer on a thread of its own from three threads on (the
// calling thread's otherwise), and the shapes and the text on the workers.
// A stage whose thread does not start runs here; fewer workers only leave
// more to the others; with no thread at all (or one asked for) everything
// runs here, a batch at a time in one batch.
std::optional<Fault> GrowOnThreads(GrowthRun& run, int threads) {
  run.viewsWithText = !run.drawn && threads >= 3;
  std::vector<std::unique_ptr<Batch>> pool;
  const int batches = threads <= 1 ? 1 : threads + kSpareBatches;
  for (int i = 0; i < batches; ++i) pool.push_back(MakeBatch(run));
  std::optional<Fault> result;
  PipelinePlan plan;
  plan.slots = pool.size();
  plan.threads = threads;
  plan.threadSetup = SetArithmeticMode;
  plan.stages = {
      {StageKind::kOrdered, StageThread::kOwn,
       [&](size_t slot, int64_t) {
         DecideBatch(run, *pool[slot]);
         return run.decisions.finished;
       }},
      {StageKind::kParallel, StageThread::kAnyWorker,
       [&](size_t slot, int64_t) {
         ShapeBatch(run, *pool[slot]);
         return false;
       }},
      // Nothing after a faulted record is placed, formatted or written.
      {StageKind::kOrdered, StageThread::kCaller,
       [&](size_t slot, int64_t) {
         PlaceBatch(run, *pool[slot]);
         return pool[slot]->fault.has_value();
       }},
      {StageKind::kParallel, StageThread::kAnyWorker,
       [&](size_t slot, int64_t) {
         FormatBatch(run, *pool[slot]);
         return false;
       }},
      {StageKind::kOrdered, StageThread::kOwn,
       [&](size_t slot, int64_t) {
         WriteBatch(run, *pool[slot]);
         if (!pool[slot]->fault) return false;
         result = FaultOf(*pool[slot]);
         return true;
       }},
  };
  if (const std::exception_ptr failed = RunPipeline(plan)) std::rethrow_exception(failed);
  return result;
}

}  // namespace

int GrowthThreads(int asked) {
  return ThreadsToUse(asked, kDefaultThreads, kMostThreads);
}

std::optional<Fault> GrowInPipeline(RunContext& context, const TreeParameters& params,
                                    const BranchStart& start, int threads) {
  GrowthRun run(context, params, start);
  return GrowOnThreads(run, threads);
}

}  // namespace sylvaxis
