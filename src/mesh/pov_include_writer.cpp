// The POV-Ray include: the scene's own three declarations, so that a scene
// renders it in place of the cones without an edit.
//
//   #declare <name>Branches =
//   mesh2 {
//    vertex_vectors { N, <x,y,z>, ... }     one record's piece a line
//    normal_vectors { N, ... }
//    uv_vectors { N, <u,v>, ... }
//    face_indices { M, <a,b,c>, ... }        normals and uvs share them
//   <branch texture line>
//   }
//   #declare <name>Leaves =  (the same for the built-in leaves)
//   #declare <name>= union { object { <name>Branches } object { <name>Leaves } }
//
// Leaves of a named object stay the scene's own object records, copied line
// for line: the scene that declares the object renders it as before. A part
// without records is an empty union with its texture, as in the scene.
// POV-Ray needs each block's count before its items, so the scene is read
// once per block; nothing is held but one piece. Lines end in CR LF, as the
// scene's do.
#include <algorithm>
#include <charconv>
#include <vector>

#include "mesh/mesh_writers.h"
#include "scene/scene_layout.h"

namespace sylvaxis::mesh {

namespace {

constexpr std::string_view kEnd = "\r\n";

enum class Block { kVertices, kNormals, kUvs };

unsigned long long PartVertices(const Conversion& c, bool branches) {
  if (!branches)
    return static_cast<unsigned long long>(c.scene.leaves) * c.tessellation.leaf.vertices;
  unsigned long long vertices = 0;
  for (long long r = 0; r < c.scene.branches; ++r) {
    vertices += BranchPiece(c, static_cast<size_t>(r)).vertices;
  }
  return vertices;
}

void PutBlock(const Conversion& c, MeshOutputFile& file, bool branches, Block block) {
  const Tessellation& t = c.tessellation;
  const auto records =
      static_cast<unsigned long long>(branches ? c.scene.branches : c.scene.leaves);
  static constexpr const char* kNames[] = {"vertex_vectors", "normal_vectors", "uv_vectors"};
  Put(file, " " + std::string(kNames[static_cast<int>(block)]) + " { " +
                std::to_string(PartVertices(c, branches)) + "," + std::string(kEnd));
  // Each record's line is made in batches on the conversion's threads.
  const uint32_t room = t.room;
  // Written through a pointer into room for the longest line (a number is
  // at most 16 characters), many times faster than a few characters at a
  // time.
  const auto put = [&](BatchOutput& out, const Piece& shape, size_t record) {
    std::string& text = out.bytes;
    const size_t start = text.size();
    text.resize(start + 8 + shape.vertices * 54);
    char* at = text.data() + start;
    *at++ = ' ';
    *at++ = ' ';
    for (uint32_t k = 0; k < shape.vertices; ++k) {
      const float* v = block == Block::kVertices  ? out.piece[k].position
                       : block == Block::kNormals ? out.piece[k].normal
                                                  : out.piece[k].uv;
      if (k > 0) {
        *at++ = ',';
        *at++ = ' ';
      }
      *at++ = '<';
      for (int i = 0; i < (block == Block::kUvs ? 2 : 3); ++i) {
        if (i > 0) *at++ = ',';
        at = PutNumber(at, v[i]);
      }
      *at++ = '>';
    }
    if (record + 1 < records) *at++ = ',';
    for (const char end : kEnd) *at++ = end;
    text.resize(static_cast<size_t>(at - text.data()));
  };
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  if (branches) {
    job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
      out.piece.resize(room);
      put(out, MakeBranch(c, at.record, cone, out.piece.data()), at.record);
    };
  } else {
    job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
      out.piece.resize(room);
      LeafVertices(leaf, t, out.piece.data());
      put(out, t.leaf, at.record);
    };
  }
  job.write = [&](BatchOutput& out) { Put(file, out.bytes); };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
  Put(file, " }" + std::string(kEnd));
}

void PutFaces(const Conversion& c, MeshOutputFile& out, bool branches, unsigned long long records) {
  unsigned long long triangles = 0;
  for (unsigned long long r = 0; r < records; ++r) {
    triangles += (branches ? BranchPiece(c, r) : c.tessellation.leaf).triangles.size();
  }
  Put(out, " face_indices { " + std::to_string(triangles) + "," + std::string(kEnd));
  // Each record's line is made in batches on the conversion's threads.
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  job.vertices = [&](bool, size_t r) -> unsigned long long {
    return (branches ? BranchPiece(c, r) : c.tessellation.leaf).vertices;
  };
  job.write = [&](BatchOutput& batch) { Put(out, batch.bytes); };
  RunInBatches(records, job,
               [&](unsigned long long from, unsigned long long end, const RecordPlace& at,
                   BatchOutput& batch) {
                 std::string& text = batch.bytes;
                 unsigned long long first = at.firstVertex;
                 for (unsigned long long r = from; r < end; ++r) {
                   const Piece& shape = branches ? BranchPiece(c, r) : c.tessellation.leaf;
                   // Room for the longest line: an index is at most 20 digits.
                   const size_t start = text.size();
                   text.resize(start + 8 + shape.triangles.size() * 66);
                   char* put = text.data() + start;
                   *put++ = ' ';
                   *put++ = ' ';
                   for (size_t k = 0; k < shape.triangles.size(); ++k) {
                     if (k > 0) {
                       *put++ = ',';
                       *put++ = ' ';
                     }
                     *put++ = '<';
                     for (int i = 0; i < 3; ++i) {
                       if (i > 0) *put++ = ',';
                       put = std::to_chars(put, put + 20, first + shape.triangles[k].v[i]).ptr;
                     }
                     *put++ = '>';
                   }
                   if (r + 1 < records) *put++ = ',';
                   for (const char ending : kEnd) *put++ = ending;
                   text.resize(static_cast<size_t>(put - text.data()));
                   first += shape.vertices;
                 }
               });
  Put(out, " }" + std::string(kEnd));
}

void PutPart(const Conversion& c, MeshOutputFile& out, bool branches) {
  const SceneSummary& s = c.scene;
  const long long records = branches ? s.branches : s.leaves;
  const std::string& texture = branches ? s.branchTexture : s.leafTexture;
  const std::string end(kEnd);
  Put(out, DeclarationLine(s.name, branches ? kBranchesDeclared : kLeavesDeclared) + end);
  if (records == 0) {
    Put(out, std::string(kUnionOpening) + end + texture + end + std::string(kUnionClosing) + end);
    return;
  }
  if (!branches && !s.leafObject.empty()) {
    Put(out, std::string(kUnionOpening) + end);
    RecordHandlers handlers;
    handlers.leaf = [&](const LeafRecord& leaf) {
      Put(out, leaf.text);
      Put(out, kEnd);
    };
    ReadSceneAgain(c.sceneFile, handlers);
    Put(out, texture + end + std::string(kUnionClosing) + end);
    return;
  }
  Put(out, "mesh2 {" + std::string(kEnd));
  for (const Block block : {Block::kVertices, Block::kNormals, Block::kUvs}) {
    PutBlock(c, out, branches, block);
  }
  PutFaces(c, out, branches, static_cast<unsigned long long>(records));
  Put(out, texture + end + std::string(kUnionClosing) + end);
}

}  // namespace

void WritePovInclude(const Conversion& c, MeshOutputFile& out) {
  const SceneSummary& s = c.scene;
  Put(out, "// " + s.generator + " tree " + s.name + " as mesh2, from " + SourceName(c.scenePath) +
               " by sylvaxis-mesh: " + std::to_string(s.branches) + " branch records, " +
               std::to_string(s.leaves) + " leaf records" + std::string(kEnd));
  PutPart(c, out, true);
  PutPart(c, out, false);
  for (const std::string& line : SceneTailLines(s.name)) Put(out, line + std::string(kEnd));
}

}  // namespace sylvaxis::mesh
