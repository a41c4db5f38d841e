// The mesh writers' records in batches: a scene's records (or a run of
// record numbers, for what follows from the counts alone) are parsed and
// turned into bytes on any thread, a batch at a time, and the batches are
// handed to the writing in the scene's order:
//
//   reading   the calling thread   the scene's lines, whole, into a batch
//   work      any thread           parsing, pieces, their bytes or text
//   writing   one at a time        each batch's output, in order
//
// The threads that are not reading work, and whichever of them finds the
// oldest unwritten batch done writes it, and the ones done after it, while
// the others go on working. Batches come from a fixed pool of a few per
// thread, so a slow writer makes the reading wait instead of memory grow.
// An error in a batch (the first of its records that throws, or its
// writing) ends the run with that error once every batch before it is
// written, and the batch's own records before it too; an error of the
// reading itself comes after every batch handed on before it. So the files
// and the error are what one thread leaves, for every number of threads.
//
// The WebAssembly build has no threads: there the same work and writing run
// on the calling thread, a batch at a time, whatever the count asked.
#pragma once

#include <cfloat>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/scene_reader.h"

namespace sylvaxis::mesh {

// The threads a conversion runs on: those asked for (from 1 on; the
// program reads SYLVAXIS_THREADS into it), or for 0 by default kMeshThreads
// or the usable CPUs, whichever is fewer. 1 runs everything on the calling
// thread.
int MeshThreads(int asked);

// The records of a batch whose largest piece has `vertices` vertices: about
// kBatchVertices vertices a batch, so a batch of text stays a few megabytes
// whatever the sides.
size_t BatchRecords(uint32_t vertices);

// What a batch's pieces add to one part of the mesh.
struct PartTally {
  unsigned long long records = 0, vertices = 0, triangles = 0;
  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// Adds a piece (its vertices at `vertices`) to the tally.
void Tally(PartTally& part, const Vertex* vertices, const Piece& piece);

// What the work makes of a batch, for its writing. Each is emptied before
// the batch's work starts.
struct BatchOutput {
  std::string bytes;                // for the file, in order
  std::string text;                 // bytes as the work encoded them, if it does
  size_t textFrom = 0, textTo = 0;  // the bytes the text holds
  PartTally parts[2];               // branches, leaves
  std::vector<PartTally> more;      // further parts a job counts, as it sizes them
  std::vector<ConeRecord> cones;    // records kept for the writing, in order
  std::vector<LeafRecord> leaves;   // (their text lives until it is written)
  std::vector<Vertex> piece;        // room for the work's vertices
  std::exception_ptr later;         // an error the work keeps for later
};

// Where a record stands: its number among the records of its kind (from 0),
// and the number of its first vertex among all the records read before it
// (from 0), as `vertices` counts them.
struct RecordPlace {
  size_t record;
  unsigned long long firstVertex;
};

struct RecordJob {
  // On any thread, for each record of the kind in its batch in order; a kind
  // without one is counted by the reading, not parsed.
  std::function<void(const ConeRecord&, const RecordPlace&, BatchOutput&)> branch;
  std::function<void(const LeafRecord&, const RecordPlace&, BatchOutput&)> leaf;
  // On the batch's thread, after its records, with its first record's place.
  std::function<void(BatchOutput&, const RecordPlace&)> finish;
  // A record's vertices, for RecordPlace::firstVertex (none without it).
  std::function<unsigned long long(bool leaf, size_t record)> vertices;
  // Batch after batch, in the scene's order, one at a time.
  std::function<void(BatchOutput&)> write;
  size_t batchRecords = 1024;
  int threads = 1;
};

// One reading of the scene, with the handlers it is given: ReadSceneFirst's
// or ReadSceneAgain's.
using SceneReading = std::function<SceneSummary(const RecordHandlers&)>;

// Reads the scene once through `read` and runs the job over its records.
// Returns the reading's summary; throws the first error in the scene's
// order, as the reading alone with the job's handlers would.
SceneSummary ReadInBatches(const SceneReading& read, const RecordJob& job);

// Runs `work` over the record numbers 0 to count - 1, batchRecords a batch
// ([first, end), with the first record's RecordPlace), and `write` over
// their outputs in order, as ReadInBatches does over a scene's records.
void RunInBatches(unsigned long long count, const RecordJob& job,
                  const std::function<void(unsigned long long first, unsigned long long end,
                                           const RecordPlace&, BatchOutput&)>& work);

}  // namespace sylvaxis::mesh
