// Where a forest keeps its files. Every tree k of the forest lives in the
// output folder as two files, and is grown in a work folder of its own:
//
//   OUT/STEM_k.inc        the tree's scene file, as sylvaxis wrote it
//   OUT/STEM_k.ini        the parameter file it was grown from
//   OUT/STEM_k.glb|.obj   its mesh, with --mesh (an .obj with its .mtl)
//   OUT/work/k/           tree.ini, the part files, report.txt, console.txt
//                         while the tree grows; removed once it is complete
//                         (the part files stay with --keep-parts)
//   OUT/work/k/.sylvaxis-forest-work
//                         the mark of a work folder the forest made: only a
//                         folder holding it is ever removed
//   OUT/forest.plan       the forest planned for the folder: its definition,
//                         its number of trees and their mesh format, written
//                         before any tree starts (planned_forest.h)
//   OUT/forest.inc, forest.pov, forest.json
//   OUT/forest.glb        every instance of the trees' .glb meshes, with --mesh glb
//
// A file reaches OUT only by a rename once it is complete and synced, the
// parameter file last, so a tree whose two files are in OUT and agree is
// complete (ReadCompleteTree says what agreeing is).
#pragma once

#include <filesystem>

namespace sylvaxis::forest {

inline constexpr const char* kProgramName = "sylvaxis-forest";

inline constexpr const char* kDefaultOutFolder = "forest";
inline constexpr const char* kWorkFolder = "work";
// An empty regular file (never a link) in each work folder the forest made.
inline constexpr const char* kWorkMarker = ".sylvaxis-forest-work";
inline constexpr const char* kTreeParameterFile = "tree.ini";
inline constexpr const char* kReportFile = "report.txt";    // the tree's standard output
inline constexpr const char* kConsoleFile = "console.txt";  // the tree's console
inline constexpr const char* kForestInclude = "forest.inc";
inline constexpr const char* kForestScene = "forest.pov";
inline constexpr const char* kForestManifest = "forest.json";
inline constexpr const char* kPlannedForestFile = "forest.plan";
// With --mesh glb: every instance as a node using its tree's one mesh.
inline constexpr const char* kForestMesh = "forest.glb";

// The most trees one forest holds; tree numbers have at most seven digits.
inline constexpr long kMaxTrees = 1000000;

// The executables beside sylvaxis-forest.
inline constexpr const char* kGrowerExecutable = "sylvaxis";
inline constexpr const char* kMeshExecutable = "sylvaxis-mesh";

inline std::filesystem::path WorkRoot(const std::filesystem::path& out) {
  return out / kWorkFolder;
}

inline std::filesystem::path WorkFolder(const std::filesystem::path& out, long k) {
  return WorkRoot(out) / std::to_string(k);
}

}  // namespace sylvaxis::forest
