#include "mesh/record_batches.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "platform/cpus.h"
#include "platform/threads.h"

namespace sylvaxis::mesh {

namespace {

// The threads a conversion takes unless told: the fewest that reach the
// best time on the two-million-segment benchmark tree. The .obj reaches it
// from 8, the .glb and the POV-Ray include (which makes every piece three
// times over) from 12; 16 were measured to give the same times.
constexpr int kMeshThreads = 12;

// More threads than this only wait for the reading and the writing.
constexpr int kMostThreads = 64;

// Vertices a batch holds: about two hundred records of the default pieces,
// a quarter of a megabyte of .glb or about a megabyte of text, so that the
// pool stays a few tens of megabytes and the threads hand batches on some
// ten thousand times in two million records.
constexpr uint32_t kBatchVertices = 8192;

struct Line {
  size_t offset, length;  // in the batch's text
  long long number;
  bool leaf;
  RecordPlace place;
};

struct Batch {
  // Filled by the reading: its record lines, or a run of record numbers.
  std::string text;
  std::vector<Line> lines;
  unsigned long long first = 0, end = 0;
  RecordPlace place{0, 0};  // of the run's first record
  BatchOutput out;
  std::exception_ptr fault;  // the first error of its work
};

void Clear(BatchOutput& out) {
  out.bytes.clear();
  out.text.clear();
  out.textFrom = out.textTo = 0;
  out.parts[0] = out.parts[1] = PartTally{};
  out.more.clear();
  out.cones.clear();
  out.leaves.clear();
  out.later = nullptr;
}

// A batch's work. Whatever its records throw is kept with the batch, and
// its output holds what the records before it made.
using Work = std::function<void(Batch&)>;

void WorkOn(const Work& work, Batch& batch) {
  Clear(batch.out);
  batch.fault = nullptr;
  try {
    work(batch);
  } catch (...) {
    batch.fault = std::current_exception();
  }
}

// Work over a batch of lines.
Work LineWork(const RecordJob& job) {
  return [&job](Batch& batch) {
    for (const Line& line : batch.lines) {
      const std::string_view text(batch.text.data() + line.offset, line.length);
      if (line.leaf) {
        job.leaf(ParseLeaf(text, line.number), line.place, batch.out);
      } else {
        job.branch(ParseCone(text, line.number), line.place, batch.out);
      }
    }
    if (job.finish && !batch.lines.empty()) job.finish(batch.out, batch.lines[0].place);
  };
}

// Raised in the reading's handlers to end a reading that an error in a
// batch has ended already.
struct Stopped {};

// Batches in the pool beyond one per thread: one being read, one being
// written and two waiting for the writing.
constexpr int kSpareBatches = 4;

// The batches and their hand-over, on the pipeline of platform/threads.h:
// the reading fills them on the calling thread, the work takes them on the
// working threads, and whichever of those finds the oldest unwritten batch
// done writes it. On one thread (or in the WebAssembly build) a batch is
// worked on and written as soon as it is full.
struct Pipeline {
  const RecordJob& job;
  Work work;
  std::vector<std::unique_ptr<Batch>> pool;
  OpenedPipeline batches;
  Batch* filling = nullptr;
  size_t fillingSlot = 0;

  Pipeline(const RecordJob& recordJob, Work batchWork)
      : job(recordJob), work(std::move(batchWork)) {}
};

// Makes the pool and starts the working threads: the calling thread reads,
// the others work. Fewer start when the system has no more to give; with
// none, everything runs on the calling thread.
void Start(Pipeline& p) {
  const int threads = std::max(p.job.threads, 1);
  const int batches = threads <= 1 ? 1 : threads + kSpareBatches;
  for (int i = 0; i < batches; ++i) p.pool.push_back(std::make_unique<Batch>());
  PipelinePlan plan;
  plan.slots = p.pool.size();
  plan.threads = threads;
  plan.stages = {
      {StageKind::kParallel, StageThread::kAnyWorker,
       [&p](size_t slot, int64_t) {
         WorkOn(p.work, *p.pool[slot]);
         return false;
       }},
      // A batch's error ends the run once the batch is written.
      {StageKind::kOrdered, StageThread::kAnyWorker,
       [&p](size_t slot, int64_t) {
         Batch& batch = *p.pool[slot];
         p.job.write(batch.out);
         if (batch.fault) std::rethrow_exception(batch.fault);
         return false;
       }},
  };
  p.batches = OpenPipeline(plan);
  if (!PipelineHasThreads(*p.batches)) p.pool.resize(1);
}

// The batch the reading fills next: a free one, once there is one.
Batch& Filling(Pipeline& p) {
  if (p.filling != nullptr) return *p.filling;
  if (!TakeSlot(*p.batches, p.fillingSlot)) throw Stopped{};
  p.filling = p.pool[p.fillingSlot].get();
  p.filling->text.clear();
  p.filling->lines.clear();
  return *p.filling;
}

// Hands the batch being filled on to the work.
void HandOn(Pipeline& p) {
  p.filling = nullptr;
  if (!PassBatch(*p.batches, p.fillingSlot)) throw Stopped{};
}

// Ends the run once every batch handed on is written or one has failed,
// and throws the first error: a batch's, or else the reading's own.
void Finish(Pipeline& p, std::exception_ptr readingFault) {
  if (const std::exception_ptr fault = ClosePipeline(*p.batches)) std::rethrow_exception(fault);
  if (readingFault) std::rethrow_exception(readingFault);
}

// Runs `produce`, which fills and hands on batches, and finishes the run
// whatever it throws.
template <class Produce>
void Run(Pipeline& p, Produce produce) {
  Start(p);
  std::exception_ptr readingFault;
  try {
    produce();
    if (p.filling != nullptr) HandOn(p);
  } catch (const Stopped&) {
  } catch (...) {
    // The records read before the reading's error come first: on one
    // thread their own error takes its place.
    readingFault = std::current_exception();
    try {
      if (p.filling != nullptr) HandOn(p);
    } catch (const Stopped&) {
    } catch (...) {
      readingFault = std::current_exception();
    }
  }
  Finish(p, readingFault);
}

}  // namespace

int MeshThreads(int asked) {
  return ThreadsToUse(asked, kMeshThreads, kMostThreads);
}

size_t BatchRecords(uint32_t vertices) {
  return std::max<size_t>(1, kBatchVertices / std::max<uint32_t>(vertices, 1));
}

void Tally(PartTally& part, const Vertex* vertices, const Piece& piece) {
  for (uint32_t k = 0; k < piece.vertices; ++k) {
    for (int i = 0; i < 3; ++i) {
      part.low[i] = std::min(part.low[i], vertices[k].position[i]);
      part.high[i] = std::max(part.high[i], vertices[k].position[i]);
    }
  }
  ++part.records;
  part.vertices += piece.vertices;
  part.triangles += piece.triangles.size();
}

SceneSummary ReadInBatches(const SceneReading& read, const RecordJob& job) {
  Pipeline p(job, LineWork(job));
  SceneSummary summary;
  size_t records[2] = {0, 0};
  unsigned long long vertices = 0;
  const auto add = [&](bool leaf, std::string_view text, long long number) {
    Batch& batch = Filling(p);
    const size_t record = records[leaf]++;
    batch.lines.push_back({batch.text.size(), text.size(), number, leaf, {record, vertices}});
    batch.text.append(text);
    if (job.vertices) vertices += job.vertices(leaf, record);
    if (batch.lines.size() >= job.batchRecords) HandOn(p);
  };
  RecordHandlers handlers;
  if (job.branch) {
    handlers.branchLine = [&](std::string_view text, long long number) {
      add(false, text, number);
    };
  }
  if (job.leaf) {
    handlers.leafLine = [&](std::string_view text, long long number) { add(true, text, number); };
  }
  Run(p, [&] { summary = read(handlers); });
  return summary;
}

void RunInBatches(unsigned long long count, const RecordJob& job,
                  const std::function<void(unsigned long long, unsigned long long,
                                           const RecordPlace&, BatchOutput&)>& work) {
  Pipeline p(job, [&work](Batch& batch) { work(batch.first, batch.end, batch.place, batch.out); });
  Run(p, [&] {
    unsigned long long vertices = 0;
    for (unsigned long long first = 0; first < count; first += job.batchRecords) {
      Batch& batch = Filling(p);
      batch.first = first;
      batch.end = std::min<unsigned long long>(count, first + job.batchRecords);
      batch.place = {static_cast<size_t>(first), vertices};
      if (job.vertices) {
        for (unsigned long long r = batch.first; r < batch.end; ++r) {
          vertices += job.vertices(false, static_cast<size_t>(r));
        }
      }
      HandOn(p);
    }
  });
}

}  // namespace sylvaxis::mesh
