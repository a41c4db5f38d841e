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

void PutBlock(const Conversion& c, OutputFile& out, bool branches, Block block) {
  const Tessellation& t = c.tessellation;
  const auto records =
      static_cast<unsigned long long>(branches ? c.scene.branches : c.scene.leaves);
  static constexpr const char* kNames[] = {"vertex_vectors", "normal_vectors", "uv_vectors"};
  Put(out, " " + std::string(kNames[static_cast<int>(block)]) + " { " +
               std::to_string(PartVertices(c, branches)) + "," + std::string(kEnd));
  std::vector<Vertex> piece(std::max(t.branches[kBothDiscs].vertices, t.leaf.vertices));
  std::string text;
  char number[24];
  unsigned long long done = 0;
  const auto put = [&](const Piece& shape) {
    text.assign("  ");
    for (uint32_t k = 0; k < shape.vertices; ++k) {
      const float* v = block == Block::kVertices  ? piece[k].position
                       : block == Block::kNormals ? piece[k].normal
                                                  : piece[k].uv;
      text += k == 0 ? "<" : ", <";
      for (int i = 0; i < (block == Block::kUvs ? 2 : 3); ++i) {
        if (i > 0) text += ',';
        text.append(number, PutNumber(number, v[i]));
      }
      text += '>';
    }
    if (++done < records) text += ',';
    text += kEnd;
    Put(out, text);
  };
  RecordHandlers handlers;
  if (branches) {
    handlers.branch = [&](const ConeRecord& cone) {
      const auto discs = BranchDiscs(c, done);
      BranchVertices(cone, t, discs, BarkStart(c, done), piece.data());
      put(t.branches[discs]);
    };
  } else {
    handlers.leaf = [&](const LeafRecord& leaf) {
      LeafVertices(leaf, t, piece.data());
      put(t.leaf);
    };
  }
  ReadSceneAgain(c.sceneFile, handlers);
  Put(out, " }" + std::string(kEnd));
}

void PutFaces(const Conversion& c, OutputFile& out, bool branches, unsigned long long records) {
  unsigned long long triangles = 0;
  for (unsigned long long r = 0; r < records; ++r) {
    triangles += (branches ? BranchPiece(c, r) : c.tessellation.leaf).triangles.size();
  }
  Put(out, " face_indices { " + std::to_string(triangles) + "," + std::string(kEnd));
  std::string text;
  char number[24];
  unsigned long long first = 0;
  for (unsigned long long r = 0; r < records; ++r) {
    const Piece& shape = branches ? BranchPiece(c, r) : c.tessellation.leaf;
    text.assign("  ");
    for (size_t k = 0; k < shape.triangles.size(); ++k) {
      text += k == 0 ? "<" : ", <";
      for (int i = 0; i < 3; ++i) {
        if (i > 0) text += ',';
        text.append(
            number,
            std::to_chars(number, number + sizeof number, first + shape.triangles[k].v[i]).ptr);
      }
      text += '>';
    }
    if (r + 1 < records) text += ',';
    text += kEnd;
    Put(out, text);
    first += shape.vertices;
  }
  Put(out, " }" + std::string(kEnd));
}

void PutPart(const Conversion& c, OutputFile& out, bool branches) {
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

void WritePovInclude(const Conversion& c, OutputFile& out) {
  const SceneSummary& s = c.scene;
  Put(out, "// " + s.generator + " tree " + s.name + " as mesh2, from " + SourceName(c.scenePath) +
               " by sylvaxis-mesh: " + std::to_string(s.branches) + " branch records, " +
               std::to_string(s.leaves) + " leaf records" + std::string(kEnd));
  PutPart(c, out, true);
  PutPart(c, out, false);
  for (const std::string& line : SceneTailLines(s.name)) Put(out, line + std::string(kEnd));
}

}  // namespace sylvaxis::mesh
