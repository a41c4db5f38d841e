/*
 * Turns the command line of sylvaxis-forest into a ForestOptions, or into a message that says why
 * it cannot be taken, and composes the help text. Words cuts argv into a flat list, ReadWords
 * looks up each word in kOptionRules and calls the rule's reader to check and store the values,
 * and a bit in Reading::given remembers that the option came. AssembleMode or GrowOrPlanMode then
 * judges the combination, which has to wait for the whole line because options may come in any
 * order. An empty Refusal means accepted; one that holds a message ends the work at once. The
 * words for sylvaxis-mesh are checked against that program's own option table, and the help lists
 * them from the same table through the same RefusalOf, so the two agree.
 */
#include "forest/forest_options.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "forest/forest_layout.h"
#include "mesh/mesh_formats.h"
#include "mesh/mesh_options.h"
#include "numbers/extended.h"
#include "params/number_text.h"

namespace sylvaxis::forest {

namespace {

// The options of sylvaxis-mesh (its table, mesh/mesh_options.h) that a
// forest's trees cannot take, and why; every other one each tree takes, the
// same for every tree.
constexpr std::pair<mesh::MeshOptionId, std::string_view> kRefusedMeshOptions[] = {
    {mesh::kScaleOption, "the forest places its trees in the scene's own units"},
    {mesh::kHeightOption, "the forest places its trees in the scene's own units"},
    {mesh::kUpOption, "forest.glb is y-up, as glTF is"},
    {mesh::kCompressOption,
     "forest.glb copies the trees' buffers and does not carry compressed ones"},
};

// Why a forest's trees cannot take the option, or nullptr when they can.
const std::string_view* RefusalOf(const mesh::MeshOptionInfo& row) {
  // The binding must stay a reference: the address of `why` is returned and has to point into the
  // static table, not into a copy that ends with the loop.
  for (const auto& [id, why] : kRefusedMeshOptions) {
    if (id == row.id) return &why;
  }
  return nullptr;
}

// The options the trees take, in the table's order, each with "--" before
// it, joined by `between` and, before the last, by `last`.
std::string TakenMeshOptions(std::string_view between, std::string_view last) {
  // The names are collected first because the choice between `between` and `last` needs the number
  // of names that remain once the refused ones are left out.
  std::vector<std::string_view> names;
  for (const mesh::MeshOptionInfo& row : mesh::kMeshOptions) {
    if (RefusalOf(row) == nullptr) names.push_back(row.name);
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // With ", " and " or ", names a, b and c become "--a, --b or --c"; two names are joined by
    // `last` alone, and a single one gets no separator.
    if (i > 0) list += i + 1 == names.size() ? last : between;
    list += "--";
    list += names[i];
  }
  return list;
}

// `text` in lines of at most kHelpWidth columns, each after `indent` spaces
// but the first, which follows `head`.
constexpr size_t kHelpWidth = 78;
// `out` gathers the whole text while `line` mirrors the current line, so that its size tells how
// many columns are already used.
std::string Wrapped(std::string_view head, size_t indent, std::string_view text) {
  std::string out(head), line(head);
  size_t at = 0;
  while (at < text.size()) {
    // For the last word find gives npos, which min turns into the end of the text; `at` then lands
    // one past the size and the loop ends.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the space before the word: a line of 70 columns still takes a word of 7 (78 in
    // all), but one of 8 goes to the next line. A word is never split, so one that is too long for
    // any line sticks out.
    if (line.size() + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(indent, ' ');
      line.assign(indent, ' ');
    } else {
      out += ' ';
      line += ' ';
    }
    out += word;
    line += word;
    at = end + 1;
  }
  return out + "\n";
}

}  // namespace

// Runs from the general to the particular: is the name in the table, can a forest take it, does
// the presence of a value fit its kind, and is the value itself usable. `normal` is to be used
// only when nothing is refused, since a late refusal can leave the bare name in it.
Refusal MeshOptionWord(std::string_view word, std::string& normal) {
  std::string_view name = word, value;
  // The cut is at the first "=", so a value may hold more of them: "--x=a=b" is the name "--x"
  // with the value "a=b".
  const size_t cut = word.find('=');
  const bool hasValue = cut != std::string_view::npos;
  if (hasValue) {
    name = word.substr(0, cut);
    value = word.substr(cut + 1);
  }
  const mesh::MeshOptionInfo* rule = nullptr;
  for (const mesh::MeshOptionInfo& row : mesh::kMeshOptions) {
    // The table keeps its names without the dashes. The comparison is with the full name, so a
    // shortened option is not recognised.
    if (name.starts_with("--") && name.substr(2) == row.name) rule = &row;
  }
  if (rule == nullptr) {
    return Refused("--mesh-option takes an option of sylvaxis-mesh for every tree (" +
                   TakenMeshOptions(", ", " or ") + "), not \"" + std::string(word) + "\"");
  }
  if (const std::string_view* why = RefusalOf(*rule)) {
    return Refused("--mesh-option " + std::string(name) +
                   " is not for a forest's trees: " + std::string(*why));
  }
  const bool takesValue = rule->kind != mesh::MeshOptionKind::kFlag;
  // Catches a flag given with "=" as well as an option that needs a value but has no "=" or
  // nothing after it. "--x=" therefore fails for either kind, each with its own message.
  if (takesValue != hasValue || (takesValue && value.empty())) {
    return Refused("--mesh-option " + std::string(name) +
                   (takesValue ? " needs its value in the same word (" + std::string(name) + "=...)"
                               : " takes no value"));
  }
  normal = name;
  if (!takesValue) return std::nullopt;
  std::string text(value);
  // A plan's record keeps one word a line.
  if (text.find_first_of("\r\n") != std::string::npos) {
    return Refused("--mesh-option " + std::string(name) +
                   ": a file name with a line end is refused");
  }
  if (rule->kind == mesh::MeshOptionKind::kFile) {
    std::error_code error;
    // `error` must be tested before is_regular_file, which takes the same variable and would
    // overwrite a failure of absolute. is_regular_file follows symbolic links, so a link to a
    // readable file passes while a folder does not.
    if (!text.starts_with('/')) text = std::filesystem::absolute(text, error).string();
    // Refused here, not by every tree's conversion in turn.
    if (error || !std::filesystem::is_regular_file(text, error) ||
        access(text.c_str(), R_OK) != 0) {
      return Refused("--mesh-option " + std::string(name) + ": cannot read " + text);
    }
  }
  // A file option "--x=a.png" given in /data is kept as "--x=/data/a.png"; other kinds of value
  // are kept as they were written.
  normal += "=" + text;
  return std::nullopt;
}

// The mesh formats, the sylvaxis-mesh options and the default number of cells are taken from their
// tables and constant, so they follow a change there. The rest is fixed text, wrapped by hand, and
// has to be edited together with kOptionRules and the mode checks.
std::string ForestHelp() {
  const std::string formats = mesh::MeshFormatList("", "|", "|", true);
  return "Usage: sylvaxis-forest PARAMS.ini COUNT [options]\n"
         "       sylvaxis-forest --plan PARAMS.ini COUNT [--out DIR] [--seed S] [--keep-parts]\n"
         "                       [--mesh " +
         formats +
         "] [--mesh-option WORD]... [--missing]\n"
         "       sylvaxis-forest --assemble DIR [--instances M] [--area W D] [--spacing S]\n"
         "                       [--gpu-instancing [--cells N]] [--shared-materials]\n"
         "\n"
         "Grows COUNT trees from one parameter file, each with sylvaxis, and writes\n"
         "forest.inc (every tree), forest.pov (a POV-Ray 3.7 scene placing them) and\n"
         "forest.json (what was grown and where it stands). Tree k is what sylvaxis\n"
         "writes for PARAMS.ini with random = seed + k - 1, name = name_k and\n"
         "file = stem_k.inc, in the output folder.\n"
         "\n"
         "An option's value follows it as the next word or after \"=\" (--out=DIR).\n"
         "\n"
         "  --out DIR         the output folder (default: forest)\n"
         "  --seed S          the random value of tree 1 (default: the file's random)\n"
         "  --jobs N          trees grown at once (default: the CPUs this process may use)\n"
         "  --keep-parts      keep each tree's part files in DIR/work/k\n"
         "  --force           grow every tree again, complete or not\n"
         "  --instances M     trees placed in forest.pov (default: COUNT)\n"
         "  --area W D        the ground, W by D units (default: from the trees' crowns)\n"
         "  --spacing S       the least distance between two trunks (default: the\n"
         "                    median crown radius)\n"
         "  --mesh " +
         formats +
         "  also convert each tree with sylvaxis-mesh; with glb the\n"
         "                    forest as forest.glb too, each tree's mesh once and every\n"
         "                    instance a node that uses it; with inc (mesh2, shared by\n"
         "                    POV-Ray between copies) forest.pov places the meshes\n" +
         Wrapped("  --mesh-option WORD ", 20,
                 "with --mesh glb: an option of sylvaxis-mesh for every tree, as one word "
                 "(--mesh-option=--leaf=card); again for each: " +
                     TakenMeshOptions(", ", ", ") +
                     ". A file's relative path is made absolute from the current folder. "
                     "DIR/forest.plan records them: a tree converted with other options is "
                     "converted again. --scale, --height and --up would move the trees from "
                     "their places, and --compress is not carried into forest.glb: they are "
                     "refused") +
         "  --gpu-instancing  forest.glb places each tree's instances through\n"
         "                    EXT_mesh_gpu_instancing, one node a tree in each cell\n"
         "                    of the ground (so that viewers can cull), in place of\n"
         "                    one node an instance\n"
         "  --cells N         with --gpu-instancing: the ground cut into N by N cells\n"
         "                    (default " +
         std::to_string(kDefaultCells) +
         "; 1: one node a tree)\n"
         "  --shared-materials  forest.glb keeps one copy of each material, texture\n"
         "                    and image that the trees share, in place of one a tree\n"
         "  --plan            print one self-contained shell command per tree, to grow\n"
         "                    them with another engine (GNU parallel, a Slurm array)\n"
         "  --missing         with --plan: only the commands of the trees that are\n"
         "                    missing or incomplete in DIR, to resume a cancelled run\n"
         "  --assemble DIR    write forest.inc, forest.pov and forest.json in DIR from\n"
         "                    the trees grown there; refused, naming them, while any\n"
         "                    tree of the forest planned there is missing\n"
         "  -h, --help        print this help\n"
         "  --version         print the version\n"
         "\n"
         "Running the same command again grows only the trees that are missing or\n"
         "incomplete; DIR/forest.plan records the forest the plan or the run set out\n"
         "to grow. Ctrl-C ends the running trees and removes their files, and the\n"
         "forest with exit code 255. Only work folders it made (DIR/work/k, marked by\n"
         ".sylvaxis-forest-work) are ever removed; a second forest in the same DIR\n"
         "waits for the first to end. Exit code 0 when the forest is written, 1 when\n"
         "not.\n";
}

namespace {

// from_chars skips no blanks and takes no "+", and `stop == end` refuses anything left over, so "
// 5", "+5" and "5x" all fail. A number too large for long long fails through `error`. `value` may
// have been changed even when the result is false, for instance by a number outside low to high.
bool WholeNumber(std::string_view text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= low && value <= high;
}

// A length of the ground in the parameter file's number syntax, kept in
// thousandths of a unit.
bool Length(std::string_view text, int64_t& thousandths) {
  const Extended value = RealFromText(text);
  if (!(value > ExtendedFromInt(0) && value <= ExtendedFromInt(kMaxAreaLength))) return false;
  thousandths = RoundToInt(value * ExtendedFromInt(1000));
  // A length so small that it rounds to 0 thousandths is refused as well, because 0 in
  // ForestOptions means that the length was not given. 2.5 units are kept as 2500.
  return thousandths > 0;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The options given, each a bit: which go with which mode is checked once
// the whole command line is read.
enum OptionBit : unsigned {
  kPlanBit = 1u << 0,
  kAssembleBit = 1u << 1,
  kOutBit = 1u << 2,
  kSeedBit = 1u << 3,
  kJobsBit = 1u << 4,
  kKeepPartsBit = 1u << 5,
  kForceBit = 1u << 6,
  kMissingBit = 1u << 7,
  // Shared by --mesh and --mesh-option. Its use is in AssembleMode, where any bit outside the
  // allowed set is refused.
  kMeshBit = 1u << 8,
  // One bit serves the whole group, --cells and --shared-materials included, because --assemble
  // accepts them together and --plan refuses them together.
  kPlacementBit = 1u << 9,  // --instances, --area, --spacing, --gpu-instancing
};

// The command line as it is read.
struct Reading {
  // The caller's own object: the readers write straight into it, so after a refusal it holds
  // whatever was read up to then.
  ForestOptions& options;
  unsigned given = 0;
  // Kept apart from options.out until AssembleMode has accepted the combination.
  std::string assembleFolder;
  // Views into argv, like all the words, so they are good for as long as argv is.
  std::vector<std::string_view> positional;
};

// Reads an option's values (as many as its rule says); refuses a value it
// cannot take.
using ReadValues = Refusal (*)(Reading& r, const std::string_view* values);

// One row of the table that drives the reading. `values` is used twice, by Words to copy that many
// arguments unsplit and by ReadWords to check that they are there and to step over them, so it
// must match the number of entries `read` looks at.
struct OptionRule {
  std::string_view name;
  int values;
  OptionBit bit;
  ReadValues read;
};

// For --plan, which stores nothing: its bit alone tells GrowOrPlanMode to plan.
Refusal ReadNothing(Reading&, const std::string_view*) {
  return std::nullopt;
}

Refusal ReadKeepParts(Reading& r, const std::string_view*) {
  r.options.keepParts = true;
  return std::nullopt;
}

Refusal ReadMissing(Reading& r, const std::string_view*) {
  r.options.missingOnly = true;
  return std::nullopt;
}

Refusal ReadForce(Reading& r, const std::string_view*) {
  r.options.force = true;
  return std::nullopt;
}

// A repeated --out replaces the earlier one, as with the other options that store a single value;
// --mesh-option is the one that refuses a repeat.
Refusal ReadOut(Reading& r, const std::string_view* values) {
  r.options.out = values[0];
  if (r.options.out.empty()) return Refused("--out needs a folder name");
  return std::nullopt;
}

Refusal ReadAssemble(Reading& r, const std::string_view* values) {
  r.assembleFolder = values[0];
  if (r.assembleFolder.empty()) return Refused("--assemble needs a folder name");
  return std::nullopt;
}

// The bounds are those of int32_t, so the cast below loses nothing. seedGiven is needed because 0
// is a valid seed and cannot mean "not given".
Refusal ReadSeed(Reading& r, const std::string_view* values) {
  long long number = 0;
  if (!WholeNumber(values[0], INT32_MIN, INT32_MAX, number)) {
    return Refused("--seed must be a whole number from -2147483648 to 2147483647, not " +
                   Quoted(values[0]));
  }
  r.options.seed = static_cast<int32_t>(number);
  r.options.seedGiven = true;
  return std::nullopt;
}

// A whole number from 1 to `high`, the value of `option`.
Refusal ReadUpTo(std::string_view option, std::string_view text, long high, long& value) {
  // Parsed into a local so that a refused text leaves `value` as it was. The lower bound of 1
  // keeps 0 free to mean "not given" in jobs, instances and cells.
  long long number = 0;
  if (!WholeNumber(text, 1, high, number)) {
    return Refused(std::string(option) + " must be a whole number from 1 to " +
                   std::to_string(high) + ", not " + Quoted(text));
  }
  value = static_cast<long>(number);
  return std::nullopt;
}

Refusal ReadJobs(Reading& r, const std::string_view* values) {
  return ReadUpTo("--jobs", values[0], kMaxJobs, r.options.jobs);
}

Refusal ReadInstances(Reading& r, const std::string_view* values) {
  return ReadUpTo("--instances", values[0], kMaxInstances, r.options.instances);
}

// The width is checked and stored before the depth, and the message quotes the one that failed.
Refusal ReadArea(Reading& r, const std::string_view* values) {
  int64_t* const lengths[] = {&r.options.areaWidth, &r.options.areaDepth};
  for (int i = 0; i < 2; ++i) {
    if (!Length(values[i], *lengths[i])) {
      return Refused("--area takes two lengths above 0 and up to " +
                     std::to_string(kMaxAreaLength) + " units, not " + Quoted(values[i]));
    }
  }
  return std::nullopt;
}

Refusal ReadSpacing(Reading& r, const std::string_view* values) {
  if (!Length(values[0], r.options.spacing)) {
    return Refused("--spacing must be a length above 0 and up to " +
                   std::to_string(kMaxAreaLength) + " units, not " + Quoted(values[0]));
  }
  return std::nullopt;
}

Refusal ReadMesh(Reading& r, const std::string_view* values) {
  r.options.mesh = values[0];
  if (mesh::FindMeshFormat(r.options.mesh, true) == nullptr) {
    return Refused("--mesh must be " + mesh::MeshFormatList("", ", ", " or ", true) + ", not " +
                   Quoted(r.options.mesh));
  }
  return std::nullopt;
}

// Compares names only and after MeshOptionWord has accepted the word, so "--x=1" followed by
// "--x=2" is refused although the values differ.
Refusal ReadMeshOption(Reading& r, const std::string_view* values) {
  std::string word;
  if (Refusal message = MeshOptionWord(values[0], word)) return message;
  // For a flag, find gives npos and substr keeps the whole word. `name` looks into `word`, so it
  // must not be used once `word` has been moved into the list.
  const std::string_view name = std::string_view(word).substr(0, word.find('='));
  for (const std::string& given : r.options.meshOptions) {
    if (std::string_view(given).substr(0, given.find('=')) == name) {
      return Refused("--mesh-option " + std::string(name) + " is given twice");
    }
  }
  r.options.meshOptions.push_back(std::move(word));
  return std::nullopt;
}

Refusal ReadGpuInstancing(Reading& r, const std::string_view*) {
  r.options.gpuInstancing = true;
  return std::nullopt;
}

// Checks the range alone. Whether --gpu-instancing is there too is asked by the mode functions,
// since it may come later on the line.
Refusal ReadCells(Reading& r, const std::string_view* values) {
  return ReadUpTo("--cells", values[0], kMaxCells, r.options.cells);
}

Refusal ReadSharedMaterials(Reading& r, const std::string_view*) {
  r.options.sharedMaterials = true;
  return std::nullopt;
}

// A new option needs a row here, a reader, and a bit that the mode functions know how to accept or
// refuse. --help, -h and --version have no row, because ReadWords handles them itself.
constexpr OptionRule kOptionRules[] = {
    {"--plan", 0, kPlanBit, ReadNothing},
    {"--keep-parts", 0, kKeepPartsBit, ReadKeepParts},
    {"--missing", 0, kMissingBit, ReadMissing},
    {"--force", 0, kForceBit, ReadForce},
    {"--out", 1, kOutBit, ReadOut},
    {"--assemble", 1, kAssembleBit, ReadAssemble},
    {"--seed", 1, kSeedBit, ReadSeed},
    {"--jobs", 1, kJobsBit, ReadJobs},
    {"--instances", 1, kPlacementBit, ReadInstances},
    {"--area", 2, kPlacementBit, ReadArea},
    {"--spacing", 1, kPlacementBit, ReadSpacing},
    {"--mesh", 1, kMeshBit, ReadMesh},
    {"--mesh-option", 1, kMeshBit, ReadMeshOption},
    {"--gpu-instancing", 0, kPlacementBit, ReadGpuInstancing},
    {"--cells", 1, kPlacementBit, ReadCells},
    {"--shared-materials", 0, kPlacementBit, ReadSharedMaterials},
};

// Null means the word is no option of the table, which for the callers may also be a plain
// argument such as PARAMS.ini.
const OptionRule* FindOption(std::string_view name) {
  for (const OptionRule& candidate : kOptionRules) {
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

// The words after the program's name, an option's "--x=V" as "--x V", as
// getopt_long takes it in sylvaxis-mesh. An option's values are taken as
// they stand, so that --mesh-option's value may itself be "--y=V".
std::vector<std::string_view> Words(int argc, char** argv) {
  std::vector<std::string_view> words;
  for (int a = 1; a < argc; ++a) {
    const std::string_view word = argv[a];
    const size_t equals = word.find('=');
    int values = 0;
    // Only words that begin with "--" are split, so a parameter file named "a=b.ini" stays whole.
    if (word.starts_with("--") && equals != std::string_view::npos) {
      words.push_back(word.substr(0, equals));
      words.push_back(word.substr(equals + 1));
      // The text after "=" is already the first value, so one fewer is copied: "--area=10 20"
      // gives "--area", "10", "20", the same as "--area 10 20".
      if (const OptionRule* rule = FindOption(words[words.size() - 2])) values = rule->values - 1;
    } else {
      words.push_back(word);
      if (const OptionRule* rule = FindOption(word)) values = rule->values;
    }
    // Copies the values without looking at them, so the "=" in "--mesh-option --leaf=card" is not
    // split. If the arguments run out, fewer are copied and ReadWords reports the gap.
    for (; values > 0 && a + 1 < argc; --values) words.push_back(argv[++a]);
  }
  return words;
}

// Reads every word in order: the first refusal is the message; --help and
// --version end the reading where they stand.
Refusal ReadWords(const std::vector<std::string_view>& words, Reading& r) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // Reached only for a word in an option's place: in "--out --help" the second word is the
    // folder's name. A refusal earlier on the line still comes before the help.
    if (word == "--help" || word == "-h") {
      r.options.mode = ForestMode::kHelp;
      return std::nullopt;
    }
    if (word == "--version") {
      r.options.mode = ForestMode::kVersion;
      return std::nullopt;
    }
    const OptionRule* rule = FindOption(word);
    if (rule == nullptr) {
      // A lone "-" and an empty word count as plain arguments. A negative COUNT such as "-5" is
      // reported here as an unknown option and never reaches the check of COUNT.
      if (word.size() > 1 && word.front() == '-') return Refused("unknown option " + Quoted(word));
      r.positional.push_back(word);
      continue;
    }
    // The last value would be at i + values, which must lie inside the list: "--area 10" at the
    // end gives 0 + 2 >= 2 and is refused. An option without values always passes.
    if (i + rule->values >= words.size()) {
      return Refused(rule->values == 2 ? "option " + std::string(word) +
                                             " needs two values, the width and the depth"
                                       : "option " + std::string(word) + " needs a value");
    }
    if (Refusal message = rule->read(r, &words[i + 1])) return message;
    i += static_cast<size_t>(rule->values);
    // Set only after the reader has accepted the values; `i` has been moved past them, so that
    // they are not read as words of their own.
    r.given |= rule->bit;
  }
  return std::nullopt;
}

// --assemble DIR, with the placement's options only.
Refusal AssembleMode(Reading& r) {
  // Tested before the general mask below, which would also catch --plan but with a less direct
  // message.
  if (r.given & kPlanBit) return Refused("--plan and --assemble cannot be given together");
  if (!r.positional.empty()) return Refused("--assemble takes no parameter file and no COUNT");
  // The complement leaves every bit that is neither --assemble nor placement; one such bit is
  // enough to refuse. --out is among them, so the folder set below replaces nothing the user gave.
  if (r.given & ~(kAssembleBit | kPlacementBit)) {
    return Refused(
        "--assemble takes only --instances, --area, --spacing, --gpu-instancing, --cells "
        "and --shared-materials");
  }
  if (r.options.cells > 0 && !r.options.gpuInstancing)
    return Refused("--cells goes with --gpu-instancing");
  r.options.mode = ForestMode::kAssemble;
  r.options.out = r.assembleFolder;
  return std::nullopt;
}

// PARAMS.ini COUNT, grown here or, with --plan, planned.
Refusal GrowOrPlanMode(Reading& r) {
  // ParseForestOptions sends a line with --assemble elsewhere, so that bit needs no test here. A
  // plain run leaves `mode` at kGrow, its value from the start.
  ForestOptions& options = r.options;
  if (r.positional.size() != 2)
    return Refused("give a parameter file and the number of trees (COUNT)");
  options.parameterFile = r.positional[0];
  long long count = 0;
  // Accepts the whole range of long long so that a count which is a number but too large gets the
  // message of its own further down. One too large even for long long fails here.
  if (!WholeNumber(r.positional[1], LLONG_MIN, LLONG_MAX, count) || count < 1) {
    return Refused("COUNT must be a whole number from 1 to " + std::to_string(kMaxTrees) +
                   ", not " + Quoted(r.positional[1]));
  }
  if (count > kMaxTrees) {
    return Refused("COUNT " + std::string(r.positional[1]) + " is beyond the " +
                   std::to_string(kMaxTrees) + " trees of one forest");
  }
  // Narrowed to long only after the count is known to lie between 1 and kMaxTrees.
  options.count = static_cast<long>(count);
  if (options.gpuInstancing && options.mesh != "glb")
    return Refused("--gpu-instancing needs --mesh glb");
  if (options.cells > 0 && !options.gpuInstancing)
    return Refused("--cells goes with --gpu-instancing");
  if (options.sharedMaterials && options.mesh != "glb") {
    return Refused("--shared-materials needs --mesh glb");
  }
  // An .obj's levels and images are files of their own beside it, which the
  // forest does not move; a mesh2 include takes no image and no level.
  if (!options.meshOptions.empty() && options.mesh != "glb") {
    return Refused("--mesh-option needs --mesh glb");
  }
  // Tests the bit and not the text, because ReadOut has already refused an empty name. The default
  // is filled in for a run and a plan alike.
  if (!(r.given & kOutBit)) options.out = kDefaultOutFolder;
  if (r.given & kPlanBit) {
    // --plan only prints commands, so options that steer the growing or the placing are refused
    // instead of being silently ignored.
    if (r.given & (kJobsBit | kForceBit | kPlacementBit)) {
      return Refused(
          "--plan takes only --out, --seed, --keep-parts, --mesh, --mesh-option and --missing");
    }
    options.mode = ForestMode::kPlan;
  } else if (r.given & kMissingBit) {
    return Refused(
        "--missing goes with --plan (a run without --plan grows only the missing trees)");
  }
  return std::nullopt;
}

}  // namespace

// Starts from a fresh ForestOptions, so nothing the caller had in it survives, and the readers can
// rely on 0 and empty meaning "not given".
Refusal ParseForestOptions(int argc, char** argv, ForestOptions& options) {
  options = ForestOptions{};
  Reading r{options, 0, {}, {}};
  Refusal message = ReadWords(Words(argc, argv), r);
  // While the words are read, only --help and --version change the mode, so another mode than
  // kGrow means one of them. Returning here lets "--help" stand alone, without PARAMS.ini and
  // COUNT.
  if (message || options.mode != ForestMode::kGrow) return message;
  return r.given & kAssembleBit ? AssembleMode(r) : GrowOrPlanMode(r);
}

}  // namespace sylvaxis::forest
