// The plan: one self-contained shell command per tree, for an engine that
// spreads commands over cores or machines (GNU parallel, a Slurm job array).
// Tree k's command makes its work folder, writes its parameter file there,
// runs sylvaxis, and moves the files into the output folder as the built-in
// runner does, so the trees it grows are the same bytes in the same places:
//
//   rm -rf 'OUT/work/k' && mkdir -p 'OUT/work/k' && cd 'OUT/work/k' &&
//   printf '...' >tree.ini && grower=${SYLVAXIS:-'/path/to/sylvaxis'} &&
//   unset SYLVAXIS_SNAPSHOT && SYLVAXIS_PREVIEW=none "$grower" tree.ini
//   </dev/null >report.txt 2>console.txt && mv -f 'stem_k.inc' '../../stem_k.inc' &&
//   mv -f tree.ini '../../stem_k.ini' && rm -f ... && cd .. && rmdir 'k'
//
// (on one line). SYLVAXIS and SYLVAXIS_MESH name the executables where they
// stand elsewhere on the machine that runs the command.
#pragma once

#include <string>
#include <string_view>

#include "forest/tree_definition.h"

namespace sylvaxis::forest {

struct PlanSettings {
  std::string out;  // the output folder, as given
  TreeDefinition definition;
  std::string grower;      // the sylvaxis executable
  std::string mesher;      // the sylvaxis-mesh executable, with a mesh format
  std::string meshFormat;  // "glb", "obj" or empty
  bool keepParts = false;
};

// Tree k's command, without a line end.
std::string PlanCommand(const PlanSettings& settings, long k);

// The text as one shell word in single quotes.
std::string ShellQuoted(std::string_view text);

// A printf format that prints exactly `bytes` (any byte, NUL included), with
// no single quote in it.
std::string PrintfFormat(std::string_view bytes);

}  // namespace sylvaxis::forest
