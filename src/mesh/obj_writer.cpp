// Wavefront OBJ: each record's vertices ("v", "vt", "vn") and then its faces
// ("f v/vt/vn", counted from 1 over the whole file), the branches as object
// and group <name>Branches with material <name>Bark, the leaves as
// <name>Leaves (or the leaf object's name) with their own material. The .mtl
// file holds the two materials. Names are OBJ words: a blank becomes "_".
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mesh/levels.h"
#include "mesh/mesh_writers.h"

namespace sylvaxis::mesh {

namespace {

std::string Word(std::string name) {
  for (char& ch : name) {
    if (ch == ' ' || ch == '\t') ch = '_';
  }
  return name.empty() ? "_" : name;
}

// One piece's lines, added to text: written through a pointer into room
// made for the longest they can be (a number is at most 16 characters, an
// index 20), which is many times faster than adding them a few characters
// at a time.
void AddPiece(std::string& text, const Vertex* piece, const Piece& shape,
              unsigned long long first) {
  const size_t start = text.size();
  text.resize(start + shape.vertices * 150 + shape.triangles.size() * 200);
  char* at = text.data() + start;
  const auto add = [&](const char* word, const float* v, int count) {
    while (*word != '\0') *at++ = *word++;
    for (int i = 0; i < count; ++i) {
      *at++ = ' ';
      at = PutNumber(at, v[i]);
    }
    *at++ = '\n';
  };
  for (uint32_t k = 0; k < shape.vertices; ++k) {
    add("v", piece[k].position, 3);
    add("vt", piece[k].uv, 2);
    add("vn", piece[k].normal, 3);
  }
  for (const Triangle& t : shape.triangles) {
    *at++ = 'f';
    for (const uint32_t i : t.v) {
      char* number = at + 1;
      const char* end = std::to_chars(number, number + 20, first + i).ptr;
      const auto length = static_cast<size_t>(end - number);
      *at++ = ' ';
      at += length;
      for (int copy = 0; copy < 2; ++copy) {
        *at++ = '/';
        std::memcpy(at, number, length);
        at += length;
      }
    }
    *at++ = '\n';
  }
  text.resize(static_cast<size_t>(at - text.data()));
}

// One piece's lines, written at once.
void PutPiece(MeshOutputFile& out, const std::vector<Vertex>& piece, const Piece& shape,
              unsigned long long first, std::string& text) {
  text.clear();
  AddPiece(text, piece.data(), shape, first);
  Put(out, text);
}

// The lines of a material's image: its colour from the image alone (as glTF
// has it, a white Kd, which the map multiplies) and, for a leaf, its alpha as
// the dissolve map too.
std::string ImageLines(const Material& m) {
  if (m.image.empty()) return "";
  std::string text = "map_Kd " + m.imageFile + "\n";
  if (m.masked) text += "map_d " + m.imageFile + "\n";
  return text;
}

// OBJ counts v from the image's bottom row, glTF from its top: a part with an
// image gets 1 - v, so that both formats show the image the same way up.
void ImageRows(std::vector<Vertex>& piece, const Piece& shape, const Material& m) {
  if (m.image.empty()) return;
  for (uint32_t k = 0; k < shape.vertices; ++k) piece[k].uv[1] = 1 - piece[k].uv[1];
}

void PutMaterial(MeshOutputFile& mtl, const Material& m, std::string_view note) {
  char number[24];
  std::string text = "\nnewmtl " + Word(m.name) + "\n# " + std::string(note) + "\nKa 0 0 0\nKd";
  const Colour kd = m.image.empty() ? m.colour : Colour{1, 1, 1};
  for (const double v : {kd.r, kd.g, kd.b}) {
    text += ' ';
    text.append(number, PutNumber(number, static_cast<float>(v)));
  }
  text += "\nKs 0 0 0\nNs 10\nd 1\nillum 1\n" + ImageLines(m);
  Put(mtl, text);
}

}  // namespace

void WriteObj(const Conversion& c, MeshOutputFile& obj, MeshOutputFile& mtl,
              const std::string& mtlName) {
  const Tessellation& t = c.tessellation;
  const std::string header =
      "# " + c.scene.generator + " tree " + c.scene.name + " from " + SourceName(c.scenePath) +
      ", by sylvaxis-mesh: " + std::to_string(c.scene.branches) + " branch records, " +
      std::to_string(c.scene.leaves) + " leaf records\n";
  Put(obj, header + "mtllib " + mtlName + "\n");
  Put(mtl, header);
  PutMaterial(mtl, c.bark, "bark");
  PutMaterial(mtl, c.leaf, "leaves");

  // Each record's lines are made in batches on the conversion's threads;
  // the vertices are counted from 1 over the whole file.
  const uint32_t room = t.room;
  const auto start = [&](std::string& text, bool branches) {
    const std::string name = Word(branches ? BranchPartName(c.scene) : LeafPartName(c.scene));
    text += "o " + name + "\ng " + name + "\nusemtl " + Word(branches ? c.bark.name : c.leaf.name) +
            "\n";
  };
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  job.vertices = [&](bool leaf, size_t r) -> unsigned long long {
    return leaf ? t.leaf.vertices : BranchPiece(c, r).vertices;
  };
  job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    if (at.record == 0) start(out.bytes, true);
    out.piece.resize(room);
    const Piece& shape = MakeBranch(c, at.record, cone, out.piece.data());
    ImageRows(out.piece, shape, c.bark);
    AddPiece(out.bytes, out.piece.data(), shape, 1 + at.firstVertex);
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    if (at.record == 0) start(out.bytes, false);
    out.piece.resize(room);
    LeafVertices(leaf, t, out.piece.data());
    ImageRows(out.piece, t.leaf, c.leaf);
    AddPiece(out.bytes, out.piece.data(), t.leaf, 1 + at.firstVertex);
  };
  job.write = [&](BatchOutput& out) { Put(obj, out.bytes); };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
}

// A level of detail as an OBJ file of its own, its parts named as without
// levels, its materials in one .mtl file that every level refers to.
namespace {

std::string ObjHeader(const Conversion& c) {
  return "# " + c.scene.generator + " tree " + c.scene.name + " from " + SourceName(c.scenePath) +
         ", by sylvaxis-mesh: " + std::to_string(c.scene.branches) + " branch records, " +
         std::to_string(c.scene.leaves) + " leaf records\n";
}

}  // namespace

void WriteMtl(const Conversion& c, const Levels& l, MeshOutputFile& mtl) {
  Put(mtl, ObjHeader(c));
  PutMaterial(mtl, c.bark, "bark");
  PutMaterial(mtl, c.leaf, "leaves");
  if (LevelCount(l) > kLevels) PutMaterial(mtl, l.impostorMaterial, "the impostor's pictures");
}

void WriteObjLevel(const Conversion& c, const Levels& l, int level, MeshOutputFile& obj,
                   const std::string& mtlName) {
  Put(obj,
      ObjHeader(c) + "# level of detail " + std::to_string(level) + "\nmtllib " + mtlName + "\n");
  std::vector<Vertex> piece(LevelPieceRoom(c));
  std::string text;
  if (level == kLevels) {
    // The impostor: its quads, one object named after its material.
    const std::string name = Word(l.impostorMaterial.name);
    Put(obj, "o " + name + "\ng " + name + "\nusemtl " + name + "\n");
    piece.resize(std::max<size_t>(piece.size(), 8));
    ImpostorVertices(l.impostor, c.tessellation.options.axes, piece.data());
    ImageRows(piece, ImpostorPiece(), l.impostorMaterial);
    PutPiece(obj, piece, ImpostorPiece(), 1, text);
    return;
  }
  // Each record's lines are made in batches on the conversion's threads, as
  // without levels. A piece's vertices are counted from 1 over the file, so
  // each record's place follows from the pieces before it: below level 0 a
  // branch's piece follows from its radius, found by a reading of its own.
  const size_t room = piece.size();
  const auto records = [&](bool branch) {
    return static_cast<size_t>(branch ? c.scene.branches : c.scene.leaves);
  };
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  std::vector<uint16_t> codes;
  if (level > 0) {
    codes.assign(records(true), 0);
    RecordJob find = job;
    find.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
      out.piece.resize(room);
      // Each record's own element, whichever thread finds it.
      codes[at.record] =
          LevelPieceCode(l, LevelBranch(c, l, level, at.record, cone, out.piece.data()));
    };
    find.write = [](BatchOutput&) {};
    ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, find);
  }
  // A part's object and group come before its first piece, if any.
  size_t first[2] = {SIZE_MAX, SIZE_MAX};
  for (const int part : {0, 1}) {
    for (size_t r = 0; r < records(part == 0); ++r) {
      if (LevelPieceOf(c, l, level, codes, part == 0, r) != nullptr) {
        first[part] = r;
        break;
      }
    }
  }
  const auto put = [&](BatchOutput& out, int part, const Piece* shape, const RecordPlace& at) {
    if (shape == nullptr) return;
    if (at.record == first[part]) {
      const std::string name = Word(part == 0 ? BranchPartName(c.scene) : LeafPartName(c.scene));
      out.bytes += "o " + name + "\ng " + name + "\nusemtl " +
                   Word(part == 0 ? c.bark.name : c.leaf.name) + "\n";
    }
    ImageRows(out.piece, *shape, part == 0 ? c.bark : c.leaf);
    AddPiece(out.bytes, out.piece.data(), *shape, 1 + at.firstVertex);
  };
  job.vertices = [&](bool leaf, size_t r) -> unsigned long long {
    const Piece* shape = LevelPieceOf(c, l, level, codes, !leaf, r);
    return shape == nullptr ? 0 : shape->vertices;
  };
  job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    put(out, 0, LevelBranch(c, l, level, at.record, cone, out.piece.data()), at);
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    put(out, 1, LevelLeaf(c, l, level, at.record, leaf, out.piece.data()), at);
  };
  job.write = [&](BatchOutput& out) { Put(obj, out.bytes); };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
}

}  // namespace sylvaxis::mesh
