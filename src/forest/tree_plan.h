// The plan: one self-contained shell command per tree, for an engine that
// spreads commands over cores or machines (GNU parallel, a Slurm job array).
// Tree k's command runs in a subshell, so it works from any folder and
// leaves the shell where it was. It refuses a work folder that is not the
// forest's own, makes a new marked one, writes its parameter file there,
// runs sylvaxis, and moves the files into the output folder as the built-in
// runner does, so the trees it grows are the same bytes in the same places:
//
//   (failed() { <the tree, its report and console to standard error>; exit
//   "$status"; } && if [ -h 'OUT/work' ]; then ...refused...; fi && if [ -e 'OUT/work/k' ]
//   ...; then <removed only when it holds .sylvaxis-forest-work>; fi &&
//   { mkdir -- 'OUT/work/k' 2>/dev/null || { mkdir -p -- 'OUT/work' && mkdir --
//   'OUT/work/k'; }; } && : >'OUT/work/k/...' && cd -- 'OUT/work/k' && printf
//   '...' >tree.ini && grower=${SYLVAXIS:-'...'} && unset SYLVAXIS_SNAPSHOT &&
//   { SYLVAXIS_PREVIEW=none "$grower" tree.ini </dev/null >report.txt
//   2>console.txt || failed sylvaxis; } && sync -- ... && mv -f -- 'stem_k.inc'
//   '../../stem_k.inc' && ... && cd .. && rmdir -- 'k' && { rmdir -- 'OUT/work'
//   2>/dev/null || :; })
//
// (on one line). A tree that fails says so on standard error, with its
// report and console, and its work folder keeps them. Every name is one quoted word after "--"; a
// name with a byte that is not printable ASCII is made by printf from octal escapes (a leading "-"
// too, which printf would take for an option). The last work folder to go takes the work root, left
// empty, with it. SYLVAXIS and
// SYLVAXIS_MESH name the executables where they stand elsewhere on the machine that runs the
// command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forest/tree_definition.h"

namespace sylvaxis::forest {

struct PlanSettings {
  std::string out;  // the output folder (the forest gives an absolute path)
  TreeDefinition definition;
  std::string grower;                    // the sylvaxis executable
  std::string mesher;                    // the sylvaxis-mesh executable, with a mesh format
  std::string meshFormat;                // "glb", "obj" or empty
  std::vector<std::string> meshOptions;  // the words sylvaxis-mesh takes before its files
  bool keepParts = false;
};

// Tree k's command, without a line end.
std::string PlanCommand(const PlanSettings& settings, long k);

// A file name as a program's operand: "./" before one that starts with "-",
// so that it is never taken for an option.
std::string FileOperand(const std::string& name);

// The text as one shell word in single quotes.
std::string ShellQuoted(std::string_view text);

// A printf format that prints exactly `bytes` (any byte, NUL included), with
// no single quote in it, and never starting with "-".
std::string PrintfFormat(std::string_view bytes);

}  // namespace sylvaxis::forest
