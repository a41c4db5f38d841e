// The scene reader of sylvaxis-mesh on whole files of any bytes, with the
// geometry it feeds.
//
// Each input is a scene file. The reader must either return, having handed
// on exactly the records it counts, in line order, or stop with a SceneError
// that names a line of the file (or none, for an empty file); nothing else
// may escape it. Every record it
// hands on must give finite vertices with unit normals in every output axes,
// or a SceneError for a mesh beyond single precision.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_checks.h"
#include "mesh/geometry.h"
#include "mesh/scene_reader.h"

namespace sylvaxis::fuzzing {
namespace {

using mesh::Vertex;

void CheckPiece(const Vertex* v, uint32_t count, long long line) {
  for (uint32_t k = 0; k < count; ++k) {
    for (int i = 0; i < 3; ++i) {
      FUZZ_CHECK(std::isfinite(v[k].position[i]), "line %lld: vertex %u is not finite", line, k);
    }
    const double n = std::sqrt(double{v[k].normal[0]} * v[k].normal[0] +
                               double{v[k].normal[1]} * v[k].normal[1] +
                               double{v[k].normal[2]} * v[k].normal[2]);
    FUZZ_CHECK(std::fabs(n - 1) < 1e-5, "line %lld: normal %u has length %g", line, k, n);
  }
}

}  // namespace
}  // namespace sylvaxis::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sylvaxis::mesh;
  using sylvaxis::fuzzing::CheckPiece;
  // The input's first byte picks the options, so every shape and axes is seen.
  MeshOptions options;
  const unsigned pick = size > 0 ? data[0] : 0;
  options.sides = 3 + static_cast<int>(pick % 4);
  options.leaf = (pick & 4) != 0 ? LeafShape::kCard : LeafShape::kEllipsoid;
  options.leafSides = 3 + static_cast<int>((pick >> 3) % 4);
  options.axes = static_cast<Axes>((pick >> 5) % 3);
  const Tessellation t = MakeTessellation(options);
  // The widest branch piece is the one with both discs.
  std::vector<Vertex> piece(std::max(t.branches[kBothDiscs].vertices, t.leaf.vertices));

  std::FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
  FUZZ_CHECK(file != nullptr, "cannot open the input as a file");
  long long branches = 0, leaves = 0, lastLine = 0;
  RecordHandlers handlers;
  handlers.branch = [&](const ConeRecord& cone) {
    FUZZ_CHECK(cone.line > lastLine, "branch at line %lld after line %lld", cone.line, lastLine);
    lastLine = cone.line;
    ++branches;
    // Each record's line picks which of its discs it keeps, so every piece is seen.
    const auto discs = static_cast<Discs>(cone.line % 4);
    BranchVertices(cone, t, discs, 0, piece.data());
    CheckPiece(piece.data(), t.branches[discs].vertices, cone.line);
  };
  handlers.leaf = [&](const LeafRecord& leaf) {
    FUZZ_CHECK(leaf.line > lastLine, "leaf at line %lld after line %lld", leaf.line, lastLine);
    FUZZ_CHECK(leaf.builtIn == leaf.object.empty(), "line %lld: a named leaf without a name",
               leaf.line);
    lastLine = leaf.line;
    ++leaves;
    LeafVertices(leaf, t, piece.data());
    CheckPiece(piece.data(), t.leaf.vertices, leaf.line);
  };
  try {
    const SceneSummary scene = ReadScene(file, handlers);
    FUZZ_CHECK(scene.branches == branches && scene.leaves == leaves,
               "counted %lld branches and %lld leaves, handed on %lld and %lld", scene.branches,
               scene.leaves, branches, leaves);
    FUZZ_CHECK(scene.lines >= 15 + branches + leaves, "a scene of %lld lines", scene.lines);
  } catch (const SceneError& e) {
    FUZZ_CHECK((e.line >= 1 || size == 0) && e.line >= lastLine && std::string(e.what()).size() > 0,
               "error at line %lld after a record at line %lld: %s", e.line, lastLine, e.what());
  }
  std::fclose(file);
  return 0;
}
