// The writers of the mesh formats, each over the same records and pieces:
//
//   .glb    glTF 2.0 binary (tinygltf writes the JSON)
//   .gltf   glTF 2.0 JSON with the buffer embedded as a data URI
//   .obj    Wavefront OBJ, with its materials in a .mtl file beside it
//   .inc    a POV-Ray include declaring <name>Branches, <name>Leaves and
//           <name> as the scene does, with mesh2 objects in place of the
//           cones and built-in leaves
//
// Each reads the scene again from its start (mesh/scene_input.h), as often
// as its format's order needs (the scene was read and checked once before),
// and makes its records' pieces and their bytes or text in batches on the
// conversion's threads, written in the scene's order (mesh/record_batches.h):
// each holds a few batches a thread, whatever the tree's size. .glb and
// .gltf write their counts and bounds from a first reading and their buffer
// from a second (the .gltf's base64 text made with the bytes). The levels of
// detail are made a piece at a time on the calling thread. The same scene
// and options always give the same bytes, on any number of threads. A
// material's image (a PNG's bytes, made or checked by the native program)
// goes at the end of the glTF buffer; the OBJ's .mtl names it beside the
// file.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "mesh/geometry.h"
#include "mesh/materials.h"
#include "mesh/output_file.h"
#include "mesh/record_batches.h"
#include "mesh/scene_input.h"
#include "mesh/scene_reader.h"
#include "mesh/wind.h"

namespace sylvaxis::mesh {

struct Material {
  std::string name;
  Colour colour;   // linear, from the texture line's display colour
  Colour display;  // that display colour itself
  // The PNG or JPEG file the material's colour comes from (glTF's base colour
  // texture, the .mtl's map_Kd), or none; masked: its alpha cuts the part's
  // outline out of each card (alphaMode MASK, the .mtl's map_d).
  std::vector<unsigned char> image;
  bool jpeg = false;  // the image is a JPEG file's, not a PNG's
  bool masked = false;
  std::string imageFile;  // the image's name beside the .mtl, which refers to it so
  // The drawn bark's other maps (--bark=drawn, glTF only): a tangent-space
  // normal map, and one of occlusion (R), roughness (G) and metallic (B);
  // and its tile's size in the output's units, around and along, which
  // KHR_texture_transform's scale repeats the maps by (0: once a unit).
  std::vector<unsigned char> normalImage, occlusionImage;
  double tile[2] = {0, 0};
};

struct Conversion {
  std::string scenePath;
  // The command line's options, word by word as given, which the glTF
  // writers keep in the asset's extras ("options"), so that a tool that
  // converts many trees can tell a mesh made with other options.
  std::vector<std::string> optionWords;
  std::FILE* sceneFile = nullptr;  // read again from its start by the writers
  SceneSummary scene;              // from the reading that checked the scene
  Tessellation tessellation;
  // The Discs of each branch record's piece (AddBranch's), or none when
  // every branch keeps both (--closed).
  std::vector<uint8_t> branchDiscs;
  std::vector<float> barkV;  // each branch record's bark v at its base (AddBranch's)
  // With sides by radius (--min-sides), each branch record's sides and the
  // tessellations of kFewestSides to --sides sides; else none, and every
  // branch has the conversion's tessellation.
  std::vector<uint8_t> branchSides;
  std::vector<Tessellation> bySides;
  // Each branch record's parent where it carries it on (--soft-forks), or none.
  std::vector<Fork> forks;
  Material bark, leaf;
  // The wind data the glTF writers give every vertex as COLOR_0 (--wind), or
  // as the attribute named here, and the pivots as TEXCOORD_1 and _2.
  std::optional<Wind> wind;
  std::string windAttribute = "COLOR_0";
  int threads = 1;  // the records' work runs on (mesh/record_batches.h)
  // glTF: a part of at most kShortIndexVertices vertices takes 16-bit
  // indices instead of 32-bit (--small-indices).
  bool smallIndices = false;
  // The bounds of each part's vertices (branches, leaves), when the reading
  // that checked the scene found them (BoundRecord), with the first record
  // whose piece lies beyond single precision, thrown where the writing
  // would meet it.
  bool bounded = false;
  PartTally bounds[2];
  std::exception_ptr beyondRange;
};

// Adds a record's vertices to the bounds of its part in out.parts, in the
// reading that checks the scene, for the glTF writer: a branch's end discs,
// decided only once that reading has ended, repeat the corners of its rings,
// so they never change the bounds. A piece beyond single precision is kept
// in out.later, not thrown: the errors of the scene itself come first.
void BoundRecord(const Conversion& c, const ConeRecord& cone, BatchOutput& out);
void BoundRecord(const Conversion& c, const LeafRecord& leaf, BatchOutput& out);

// The records of a batch of this conversion's records (BatchRecords).
size_t ConversionBatchRecords(const Conversion& c);

// The most vertices a glTF part may have for 16-bit indices: its indices
// then stay below 65,535, the value glTF keeps from an unsigned short's
// indices (a strip's restart).
inline constexpr unsigned long long kShortIndexVertices = 65535;

// The discs and the piece of branch record `record` (counted from 0).
inline Discs BranchDiscs(const Conversion& c, size_t record) {
  return c.branchDiscs.empty() ? kBothDiscs : static_cast<Discs>(c.branchDiscs[record]);
}
inline float BarkStart(const Conversion& c, size_t record) {
  return record < c.barkV.size() ? c.barkV[record] : 0;
}
inline const Tessellation& BranchTessellation(const Conversion& c, size_t record) {
  return c.branchSides.empty()
             ? c.tessellation
             : c.bySides[static_cast<size_t>(c.branchSides[record] - kFewestSides)];
}
inline const Piece& BranchPiece(const Conversion& c, size_t record) {
  return BranchTessellation(c, record).branches[BranchDiscs(c, record)];
}
inline const Fork* BranchFork(const Conversion& c, size_t record) {
  return record < c.forks.size() ? &c.forks[record] : nullptr;
}
// Makes branch record `record`'s vertices in out (room for
// c.tessellation.room) and returns its piece.
inline const Piece& MakeBranch(const Conversion& c, size_t record, const ConeRecord& cone,
                               Vertex* out) {
  const Tessellation& t = BranchTessellation(c, record);
  const Discs discs = BranchDiscs(c, record);
  BranchVertices(cone, t, discs, BarkStart(c, record), out, BranchFork(c, record));
  return t.branches[discs];
}

// The names a mesh's parts are given: <name>Branches, and <name>Leaves or
// the named leaf object; the materials <name>Bark, and <name>Leaf or the
// leaf object. SourceName is the scene file's name without its folders.
std::string BranchPartName(const SceneSummary& scene);
std::string LeafPartName(const SceneSummary& scene);
std::string BarkMaterialName(const SceneSummary& scene);
std::string LeafMaterialName(const SceneSummary& scene);
std::string SourceName(const std::string& scenePath);

void WriteGltf(const Conversion& c, MeshOutputFile& out, bool binary);
// The plain .glb's JSON document (on one line) and its buffer's bytes, for
// writers that encode the buffer in another way.
std::string GltfDocument(const Conversion& c, std::vector<unsigned char>& buffer);
// mtlName is the .mtl file's name as the OBJ file refers to it.
void WriteObj(const Conversion& c, MeshOutputFile& obj, MeshOutputFile& mtl,
              const std::string& mtlName);
void WritePovInclude(const Conversion& c, MeshOutputFile& out);

// The shortest text that reads back as v, as both OBJ and POV-Ray read it.
// Returns the end of the text written at `at` (at most 16 characters).
char* PutNumber(char* at, float v);

}  // namespace sylvaxis::mesh
