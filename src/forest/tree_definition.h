// What tree k of a forest is: exactly what sylvaxis writes for the forest's
// parameter file with three values replaced,
//   random = seed + k - 1     (wrapping at 32 bits, as the random stream does)
//   name   = name + "_k"      (Tree1 gives Tree1_3)
//   file   = stem + "_k.inc"  (treedefl.inc gives treedefl_3.inc)
// Tree k's own parameter file is the forest's file up to the start of its last
// line (which sylvaxis never applies), then the three replacing lines, then a
// closing comment line, all ended by CR LF: every line that was in force stays
// in force, in the same order, and the three replacing lines come last, so
// they win.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forest/forest_fault.h"
namespace sylvaxis::forest {

struct TreeDefinition {
  std::string prefix;    // the forest's parameter file before its last line
  int32_t seed = 0;      // the random value of tree 1
  std::string baseName;  // the name value of the forest's file
  std::string stem;      // its file value's last component without extension
};

// The bytes of a parameter file before the start of its last line, as the
// reader finds lines: a line ends at CR (and an LF directly after it), the
// file at its physical end or at its first character 26. A file of LF-ended
// lines is one line, so nothing of it is kept.
std::string PrefixBeforeLastLine(std::string_view bytes);

// The last path component of a file value without its extension (the text
// from its last "."): "trees/oak.inc" gives "oak", "a.b.inc" "a.b", "oak" "oak".
std::string FileStem(std::string_view file);

int32_t TreeRandom(const TreeDefinition& definition, long k);
std::string TreeName(const TreeDefinition& definition, long k);
std::string TreeSceneFile(const TreeDefinition& definition, long k);      // stem_k.inc
std::string TreeParameterFile(const TreeDefinition& definition, long k);  // stem_k.ini
// stem_k.glb, stem_k.obj (and stem_k.mtl); stem_k.mesh2.inc for "inc", whose
// name must differ from the scene file's.
std::string TreeMeshFile(const TreeDefinition& definition, long k, const std::string& format);

// The three replacing lines and the closing comment.
std::string TreeParameterTail(int32_t random, std::string_view name, std::string_view file);

// Tree k's whole parameter file.
std::string TreeParameterBytes(const TreeDefinition& definition, long k);

// Refuses a definition whose trees up to `count` cannot be named as they
// must be: a name line longer than the reader's 255
// characters, a file line the same, or a file name that a POV-Ray include cannot hold (a quote, a
// backslash, a control character).
Refusal CheckTreeNames(const TreeDefinition& definition, long count);

}  // namespace sylvaxis::forest
