// sylvaxis-mesh SCENE OUT as a function: a tree scene written by Sylvaxis
// as a mesh, in the format OUT's extension names. Every line it gives the
// console starts with "sylvaxis-mesh: ", and shows the names and text it
// quotes with their control characters escaped; a scene it cannot read
// gives one line naming the file and the line, and exit code 1, and no file
// is left under OUT's name.
#include "mesh/mesh_run.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ending/console_text.h"
#include "ending/program.h"
#include "mesh/geometry.h"
#include "mesh/impostor.h"
#include "mesh/levels.h"
#include "mesh/materials.h"
#include "mesh/mesh_formats.h"
#include "mesh/mesh_options.h"
#include "mesh/mesh_writers.h"
#include "mesh/output_file.h"
#include "mesh/record_batches.h"
#include "mesh/scene_input.h"
#include "mesh/scene_reader.h"
#include "program/tool_ending.h"
#ifdef SYLVAXIS_MESHOPT
#include "mesh/compress/gltf_compressed.h"
#endif
#ifdef SYLVAXIS_MESH_TEXTURES
#include "mesh/texture/bark_images.h"
#include "mesh/texture/png_images.h"
#include "mesh/whole_file.h"
#endif
#ifdef SYLVAXIS_JPEG
#include "mesh/texture/jpeg_images.h"
#endif

namespace sylvaxis::mesh {
namespace {

constexpr const char* kProgram = "sylvaxis-mesh";

constexpr const char* kHelpHead =
    "Usage: sylvaxis-mesh [OPTION]... SCENE OUT\n"
    "Writes the tree of SCENE, a scene file written by Sylvaxis, as a mesh to OUT.\n"
    "The format comes from OUT's extension:\n";

// After the formats.
constexpr const char* kHelp =
    "\n"
    "Options:\n"
    "  --sides=N        sides of a branch tube, 3 to 64 (default 8)\n"
    "  --leaf=SHAPE     ellipsoid: the leaf's own shape (the default);\n"
    "                   card: a flat two-sided card across the leaf, with a leaf\n"
    "                   drawn on it, cut out by its alpha; cross: two crossed\n"
    "                   cards, across the leaf's width and across its depth\n"
    "  --leaf-texture=FILE  a PNG or JPEG image for the cards in place of the\n"
    "                       drawn leaf, its alpha cutting the leaf out (not for\n"
    "                       ellipsoids)\n"
    "  --bark-texture=FILE  a PNG or JPEG image for the bark, repeated once per\n"
    "                       unit of length (after --scale) around and along each\n"
    "                       branch\n"
    "  --bark=HOW       plain (the default) or drawn: glTF only, the bark drawn by\n"
    "                   the program, its colour, normal and occlusion-roughness\n"
    "                   maps tiled (KHR_texture_transform) the trunk's\n"
    "                   circumference around and twice that along\n"
    "  --leaf-sides=N   sides around a leaf ellipsoid, 3 to 64 (default 8), in half\n"
    "                   as many bands from stalk to tip\n"
    "  --scale=F        multiplies every coordinate by F (default 1): the scene's\n"
    "                   units become F output units each, metres for instance\n"
    "  --up=AXIS        y (the default) or z: the up axis of an OBJ file, z for\n"
    "                   tools that stand models on z; glTF is always y-up\n"
    "  --colors=FILE    POV-Ray colour declarations for the colour names of the\n"
    "                   texture lines (default: the standard colour names, as\n"
    "                   POV-Ray's colors.inc declares them)\n"
    "  --closed         keeps every branch's end discs, so that each branch is a\n"
    "                   closed solid of its own (for printing); by default a disc\n"
    "                   that lies inside another branch, never seen, is left out\n"
    "  --lod            writes four levels of detail: in glTF the nodes\n"
    "                   NAME_LOD0 to NAME_LOD3 (the tree, then coarser readings of\n"
    "                   it: branch sides by radius, leaves as cards, fewer and\n"
    "                   larger, thin short twigs left out; last an impostor, two\n"
    "                   crossed quads with pictures of the tree), or the files\n"
    "                   OUT_LOD0.obj to OUT_LOD3.obj with one OUT.mtl and the\n"
    "                   pictures in OUT_impostor.png\n"
    "  --compress       .glb only: the buffer through meshoptimizer's codecs\n"
    "                   (EXT_meshopt_compression, KHR_mesh_quantization, both\n"
    "                   required), with 8-bit normals; readers need the decoder\n"
    "  --wind           glTF only: every vertex carries wind data as COLOR_0: its\n"
    "                   distance from the trunk's base along the branches (0 to 1\n"
    "                   at the farthest tip), its branch's depth (0 to 1), a phase\n"
    "                   per branch (0 to 1) and a leaf's flutter weight (0 at the\n"
    "                   stalk to 1 at the tip, 0 on branches); and as TEXCOORD_1\n"
    "                   and TEXCOORD_2 its branch's pivot (x, y; z) where it joins\n"
    "                   its parent and its weight along the branch (0 at that\n"
    "                   joint to 1 at the tip; a leaf has its stalk's)\n"
    "  --wind-attribute=NAME  --wind with the four values as the attribute\n"
    "                         NAME (such as _WIND) in place of COLOR_0, which\n"
    "                         viewers take as a colour and darken the tree by\n"
    "  --rings=N        rings along each branch, 2 to 16 (default 2: a straight\n"
    "                   cone); with more, a leaning branch sags gently between\n"
    "                   its ends, and wind data bends it along its length\n"
    "  --min-sides=N    a branch's sides follow its base radius, the thickest\n"
    "                   keeping --sides and none fewer than N (3 to --sides)\n"
    "  --taper          a twig's end (a branch carrying no other) closes in a\n"
    "                   short cone instead of a flat disc\n"
    "  --soft-forks     where a branch carries its parent on, its first ring\n"
    "                   shares the parent's normals, so the fork shows no ring\n"
    "  --small-indices  glTF: 16-bit indices for every part of at most 65,535\n"
    "                   vertices, 32-bit for larger ones\n"
    "  --leaf-scale=F   each leaf F times its size (default 1), about its stalk\n"
    "  --leaves-per-twig=N  N leaves (1 to 32, default 1) from each leaf of\n"
    "                       the scene, spread around its stalk, each turned,\n"
    "                       tilted and sized by a jitter drawn from the leaf's\n"
    "                       own numbers\n"
    "  --leaf-orient=HOW  scene: the leaves face as the scene turns them (the\n"
    "                     default); random: each a direction of its own; up:\n"
    "                     face up, tip out to the side\n"
    "  --bark-color=#RRGGBB  the display colour of the bark in place of the\n"
    "                        texture line's (not for .inc)\n"
    "  --leaf-color=#RRGGBB  the same for the leaves\n"
    "  --height=M       scales the tree to M units tall (metres in glTF), in place\n"
    "                   of --scale; the closing line gives the height\n"
    "  -h, --help       shows this help\n"
    "  --version        names the version\n"
    "\n"
    "Ctrl-C ends it as it ends sylvaxis, with exit code 255, once its temporary\n"
    "files are removed; SIGTERM and SIGHUP end it by the signal.\n"
    "\n"
    "glTF and OBJ are right-handed: POV-Ray's <x, y, z> becomes (x, y, -z), or\n"
    "(x, z, y) with --up=z, so the tree is not mirrored. Exit code 0 when the\n"
    "mesh is written, 1 when not; the mesh is written under a temporary name and\n"
    "renamed at the end, so OUT is never left half written. SCENE may be a pipe\n"
    "(/dev/stdin): it is then copied beside OUT as it is read. glTF embeds the\n"
    "images; an OBJ file has them beside it, as OUT_leaf.png and OUT_bark.png\n"
    "(.jpg for a JPEG; OUT without .obj); the POV-Ray include takes none.\n"
    "\n"
    "Environment:\n"
    "  SYLVAXIS_THREADS  the threads that make the mesh (by default 12, or the CPUs\n"
    "                    the process may use); 1 makes it on one; every count\n"
    "                    gives the same files\n";

// kHelpHead, a line for each format, kHelp.
std::string HelpText() {
  std::string text = kHelpHead;
  for (const MeshFormat& row : kMeshFormats) {
    std::string name = "." + std::string(row.extension);
    name.resize(std::max<size_t>(name.size() + 1, 8), ' ');
    text += "  " + name + std::string(row.help);
  }
  return text + kHelp;
}

// The run's console lines, without their "\n".
using ConsoleSink = std::function<void(std::string_view)>;

// A command line refused: its line, hint included.
struct Refusal {
  std::string line;
};

// --help or --version: what goes to the standard output.
struct Informed {
  std::string text;
};

// The caller's progress callback asked the run to stop.
struct Stopped {};

struct Arguments {
  MeshOptions options;
  std::string scene, out, colours;
  std::string leafTexture, barkTexture;  // PNG files, or "" for none
  std::vector<std::string> optionWords;  // every word before SCENE and OUT
  bool coloursGiven = false;
  bool closed = false;
  bool lod = false;
  bool compress = false;
  bool wind = false;
  bool smallIndices = false;
  // Foliage, colours and size.
  std::optional<Colour> barkColour, leafColour;  // display colours
  double height = 0;                             // 0: none asked
  bool scaleGiven = false;
  std::string windAttribute;  // "" for COLOR_0
  bool drawnBark = false;     // --bark=drawn
  // The run's setting, beside the command line.
  std::string sceneName;  // SCENE as the messages and the mesh name it
  std::string folder;     // where a relative OUT is written; "" for here
  int threads = 0;
  bool syncLeftToCaller = false;
  ConsoleSink console;
};

void Say(const ConsoleSink& console, const std::string& text) {
  if (console) console(std::string(kProgram) + ": " + text);
}

[[noreturn]] void Usage(const std::string& text) {
  throw Refusal{text + UsageHint(kProgram)};
}

// Where a file that OUT's name gives is written: in the run's folder when
// the name is relative.
std::string Placed(const Arguments& a, const std::string& name) {
  return a.folder.empty() || (!name.empty() && name[0] == '/') ? name : a.folder + "/" + name;
}

// The name a file written at `path` has for the caller: as OUT gives it.
std::string Shown(const Arguments& a, const std::string& path) {
  const std::string folder = a.folder + "/";
  return !a.folder.empty() && path.compare(0, folder.size(), folder) == 0
             ? path.substr(folder.size())
             : path;
}

void Create(const Arguments& a, MeshOutputFile& out, const std::string& name) {
  CreateOutput(out, Placed(a, name));
}

// Commits a file the run made, and lists it.
void Commit(const Arguments& a, MeshOutputFile& out, MeshRunOutcome& made) {
  CommitOutput(out, a.syncLeftToCaller);
  made.names.push_back(Shown(a, out.path));
  made.paths.push_back(out.path);
}

int WholeFrom(const char* text, const char* option, int least, int most) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < least || value > most) {
    Usage(std::string(option) + " takes a whole number from " + std::to_string(least) + " to " +
          std::to_string(most) + ", not " + ConsoleQuoted(text));
  }
  return static_cast<int>(value);
}

int Whole(const char* text, const char* option) {
  return WholeFrom(text, option, kFewestSides, kMostSides);
}

// A finite number greater than 0.
double Positive(const char* text, const char* option) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || !std::isfinite(value)) {
    Usage(std::string(option) + " takes a number greater than 0, not " + ConsoleQuoted(text));
  }
  return value;
}

// "#RRGGBB" (either case) as a display colour, or nothing.
std::optional<Colour> HexColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  double channel[3];
  for (int i = 0; i < 3; ++i) {
    int byte = 0;
    for (const char ch : text.substr(static_cast<size_t>(1 + 2 * i), 2)) {
      const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                                 : -1;
      if (digit < 0) return std::nullopt;
      byte = byte * 16 + digit;
    }
    channel[i] = byte / 255.0;
  }
  return Colour{channel[0], channel[1], channel[2]};
}

static_assert(kFewestSidesOption == kFewestSides && kMostSidesOption == kMostSides,
              "the options' table gives the sides the geometry takes");

// getopt_long's state is the process's: one command line is read at a time.
std::mutex parsing;

Arguments Parse(const std::vector<std::string>& words) {
  std::vector<std::string> held{kProgram};
  held.insert(held.end(), words.begin(), words.end());
  std::vector<char*> pointers;
  for (std::string& word : held) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(held.size());
  char** argv = pointers.data();
  const std::lock_guard<std::mutex> one(parsing);
  optind = 0;  // glibc: start afresh
  enum { kHelpOption = 1000, kVersionOption };
  // The long options: a row of the options' table each (mesh/mesh_options.h),
  // then --help and --version.
  static const std::vector<option> kOptions = [] {
    std::vector<option> list;
    for (const MeshOptionInfo& row : kMeshOptions) {
      list.push_back({row.name, row.kind == MeshOptionKind::kFlag ? no_argument : required_argument,
                      nullptr, row.id});
    }
    list.push_back({"help", no_argument, nullptr, kHelpOption});
    list.push_back({"version", no_argument, nullptr, kVersionOption});
    list.push_back({nullptr, 0, nullptr, 0});
    return list;
  }();
  Arguments a;
  a.options.axes = Axes::kYUp;
  opterr = 0;
  int choice;
  while ((choice = getopt_long(argc, argv, ":h", kOptions.data(), nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (choice) {
      case kSidesOption:
        a.options.sides = Whole(optarg, "--sides");
        break;
      case kLeafSidesOption:
        a.options.leafSides = Whole(optarg, "--leaf-sides");
        break;
      case kLeafOption:
        if (value == "ellipsoid") {
          a.options.leaf = LeafShape::kEllipsoid;
        } else if (value == "card") {
          a.options.leaf = LeafShape::kCard;
        } else if (value == "cross") {
          a.options.leaf = LeafShape::kCross;
        } else {
          Usage("--leaf is ellipsoid, card or cross, not " + ConsoleQuoted(value));
        }
        break;
      case kScaleOption: {
        char* end = nullptr;
        a.options.scale = std::strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(a.options.scale > 0) ||
            !std::isfinite(a.options.scale)) {
          Usage("--scale takes a number greater than 0, not " + ConsoleQuoted(value));
        }
        a.scaleGiven = true;
        break;
      }
      case kUpOption:
        if (value == "y") {
          a.options.axes = Axes::kYUp;
        } else if (value == "z") {
          a.options.axes = Axes::kZUp;
        } else {
          Usage("--up is y or z, not " + ConsoleQuoted(value));
        }
        break;
      case kColoursOption:
        a.colours = value;
        a.coloursGiven = true;
        break;
      case kClosedOption:
        a.closed = true;
        break;
      case kLodOption:
        a.lod = true;
        break;
      case kCompressOption:
        a.compress = true;
        break;
      case kWindOption:
        a.wind = true;
        break;
      case kLeafTextureOption:
      case kBarkTextureOption:
        if (value.empty()) Usage(ConsoleQuoted(argv[optind - 1]) + " needs a file");
        (choice == kLeafTextureOption ? a.leafTexture : a.barkTexture) = value;
        break;
      case kRingsOption:
        a.options.rings = WholeFrom(optarg, "--rings", 2, kMostRings);
        break;
      case kMinSidesOption:
        a.options.minSides = Whole(optarg, "--min-sides");
        break;
      case kTaperOption:
        a.options.taper = true;
        break;
      case kSoftForksOption:
        a.options.softForks = true;
        break;
      case kSmallIndicesOption:
        a.smallIndices = true;
        break;
      case kLeafScaleOption:
        a.options.leafScale = Positive(optarg, "--leaf-scale");
        break;
      case kHeightOption:
        a.height = Positive(optarg, "--height");
        break;
      case kLeavesPerTwigOption: {
        char* end = nullptr;
        const long n = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || n < 1 || n > kMostLeavesPerTwig) {
          Usage("--leaves-per-twig takes a whole number from 1 to " +
                std::to_string(kMostLeavesPerTwig) + ", not " + ConsoleQuoted(value));
        }
        a.options.leavesPerTwig = static_cast<int>(n);
        break;
      }
      case kLeafOrientOption:
        if (value == "scene") {
          a.options.leafOrient = LeafOrient::kScene;
        } else if (value == "random") {
          a.options.leafOrient = LeafOrient::kRandom;
        } else if (value == "up") {
          a.options.leafOrient = LeafOrient::kUp;
        } else {
          Usage("--leaf-orient is scene, random or up, not " + ConsoleQuoted(value));
        }
        break;
      case kBarkColourOption:
      case kLeafColourOption: {
        const std::optional<Colour> c = HexColour(value);
        const char* name = choice == kBarkColourOption ? "--bark-color" : "--leaf-color";
        if (!c) Usage(std::string(name) + " takes a colour #RRGGBB, not " + ConsoleQuoted(value));
        (choice == kBarkColourOption ? a.barkColour : a.leafColour) = c;
        break;
      }
      case kWindAttributeOption: {
        // glTF's own attributes are its names; an application's start with
        // an underscore.
        const bool named =
            value.size() >= 2 && value.size() <= 64 && value[0] == '_' &&
            value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
        if (!named) {
          Usage(
              "--wind-attribute takes an attribute name of capitals, digits and _ starting "
              "with _ (such as _WIND), not " +
              ConsoleQuoted(value));
        }
        a.windAttribute = value;
        a.wind = true;
        break;
      }
      case kBarkOption:
        if (value != "plain" && value != "drawn") {
          Usage("--bark is plain or drawn, not " + ConsoleQuoted(value));
        }
        a.drawnBark = value == "drawn";
        break;
      case kHelpOption:
      case 'h':
        throw Informed{HelpText()};
      case kVersionOption:
        throw Informed{std::string(kProgramTitle) + "\n" + kProgram + " " + kVersion + "\n"};
      // The leading ":" of the option letters tells a missing value apart
      // from an unknown option.
      case ':':
        Usage(ConsoleQuoted(argv[optind - 1]) + " needs a value");
      default:
        Usage("unknown option " + ConsoleQuoted(argv[optind - 1]));
    }
  }
  if (argc - optind != 2) Usage("give a scene file and an output file");
  a.scene = argv[optind];
  a.out = argv[optind + 1];
  // getopt_long has moved the options before SCENE and OUT, in their order.
  for (int i = 1; i < optind; ++i) {
    if (std::string_view(argv[i]) != "--") a.optionWords.emplace_back(argv[i]);
  }
  return a;
}

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return ext;
}

std::optional<Format> FormatOf(const std::string& path) {
  const std::string ext = Extension(path);
  const MeshFormat* row = ext.empty() ? nullptr : FindMeshFormat(ext.substr(1), false);
  if (row == nullptr) return std::nullopt;
  return row->format;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// "<r, g, b>", for messages.
std::string ColourText(const Colour& c) {
  char text[96];
  std::snprintf(text, sizeof text, "<%g, %g, %g>", c.r, c.g, c.b);
  return text;
}

// Where a part's material comes from: the scene's texture line for it.
struct MaterialSource {
  std::string name;     // the material's
  std::string texture;  // the texture line
  long long line;       // its line in the scene
  const char* part;     // "bark" or "leaf", for messages
  Colour fallback;      // when the line gives no colour
  const char* fallbackName;
};

// The colour names the texture lines may use, and the file they were read
// from (--colors=FILE; "" for the standard names).
struct ColourNames {
  ColourTable table;
  std::string file;
};

// The material a texture line gives, its display colour made linear. A
// colour that is not finite is refused; one outside 0..1, which glTF does not
// allow, is brought into it first.
Material MaterialOf(const MaterialSource& s, const ColourNames& colours, const std::string& scene,
                    const ConsoleSink& console) {
  const std::string where = ConsoleEscaped(scene) + ":" + std::to_string(s.line) + ": the " +
                            s.part + " texture " + ConsoleQuoted(s.texture);
  Material m;
  m.name = s.name;
  if (const std::optional<Colour> c = TextureColour(s.texture, colours.table)) {
    if (!IsFinite(*c)) {
      throw SceneError(s.line, "the " + std::string(s.part) + " texture " +
                                   ConsoleQuoted(s.texture) + " gives the colour " +
                                   ColourText(*c) + ", which is not finite");
    }
    m.display = Clamped(*c);
    if (!IsWithinRange(*c)) {
      Say(console, where + " gives the colour " + ColourText(*c) + ", outside 0 to 1; the mesh's " +
                       s.part + " material is " + ColourText(m.display));
    }
    m.colour = Linear(m.display);
    return m;
  }
  std::string why = "gives no colour";
  if (s.texture.find("color") != std::string::npos && colours.table.empty()) {
    why = "names a colour, and " + ConsoleEscaped(colours.file) + " declares none";
  }
  Say(console, where + " " + why + "; the mesh's " + s.part + " material is " + s.fallbackName);
  m.display = s.fallback;
  m.colour = Linear(s.fallback);
  return m;
}

// A material of the colour a user gave, in place of the texture line's.
Material GivenMaterial(const std::string& name, const Colour& display) {
  Material m;
  m.name = name;
  m.display = display;
  m.colour = Linear(display);
  return m;
}

// A number for messages, as %g writes it.
std::string Figure(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The height of the tree's mesh with the options but at --scale=1, from
// the bottom of its lowest vertex to the top of its highest, on POV-Ray's
// up axis (which every output's up is): a reading of its own, on the
// conversion's threads, that makes every record's vertices. A piece beyond
// single precision is passed over here; the reading that checks the scene
// stops at it.
double UnscaledHeight(SceneInput& input, const MeshOptions& options, int threads) {
  Conversion unit;
  MeshOptions o = options;
  o.scale = 1;
  o.axes = Axes::kPovRay;
  unit.tessellation = MakeTessellation(o);
  RecordJob job;
  job.threads = threads;
  job.batchRecords = ConversionBatchRecords(unit);
  job.branch = [&](const ConeRecord& cone, const RecordPlace&, BatchOutput& out) {
    BoundRecord(unit, cone, out);
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace&, BatchOutput& out) {
    BoundRecord(unit, leaf, out);
  };
  double low = HUGE_VAL, high = -HUGE_VAL;
  job.write = [&](BatchOutput& out) {
    for (const PartTally& part : out.parts) {
      low = std::min(low, static_cast<double>(part.low[1]));
      high = std::max(high, static_cast<double>(part.high[1]));
    }
  };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneFirst(input, h); }, job);
  return high > low ? high - low : 0;
}

// The closing line of a run that was asked for a height.
void SayHeight(const ConsoleSink& console, const std::string& out, double height, double scale) {
  Say(console, ConsoleEscaped(out) + ": the tree is " + Figure(height) +
                   " units tall (the scene's units " + "scaled by " + Figure(scale) + ")");
}

#ifdef SYLVAXIS_MESH_TEXTURES
// A part's image as the impostor's rasteriser samples it, or none (its flat
// colour) when it has none or is too large to decode.
ImpostorTexture SampledImage(const Material& m, bool repeat, const ConsoleSink& console) {
  ImpostorTexture t;
  t.repeat = repeat;
  unsigned width = 0, height = 0;
  if (m.image.empty()) return t;
  if (!DecodeRgba(m.image, width, height, t.rgba)) {
    Say(console, "the " + ConsoleEscaped(m.name) + " image is larger than " +
                     std::to_string(kLargestDecodedPixels) +
                     " pixels: the impostor shows its part in the material's colour");
    return t;
  }
  t.width = static_cast<int>(width);
  t.height = static_cast<int>(height);
  return t;
}

// The impostor level (--lod): its pictures drawn from level 0, encoded, and
// beside an OBJ file written as OUT_impostor.png.
void DrawImpostorLevel(const Conversion& c, const Arguments& a, Levels& levels,
                       MeshOutputFile& image) {
  levels.impostor = DrawImpostor(c, levels, SampledImage(c.bark, true, a.console),
                                 SampledImage(c.leaf, false, a.console));
  const Impostor& drawn = levels.impostor;
  if (drawn.pixels.empty()) return;  // no triangles to draw
  Material& m = levels.impostorMaterial;
  m.name = c.scene.name + "Impostor";
  m.colour = m.display = Colour{1, 1, 1};
  m.image = RgbaPng(drawn.pixels, 2 * drawn.cellWidth, drawn.height);
  m.masked = true;
  if (Extension(a.out) == ".obj") {
    const std::string file = a.out.substr(0, a.out.size() - 4) + "_impostor.png";
    m.imageFile = SourceName(file);
    Create(a, image, file);
    PutBytes(image, m.image.data(), m.image.size());
  }
}
#endif

#ifdef SYLVAXIS_MESH_TEXTURES
// A user's image: a PNG file, checked through libpng, or a JPEG file,
// checked through libjpeg-turbo where the build has it; either is decoded
// whole before its bytes are embedded as they are.
struct UserImage {
  std::vector<unsigned char> bytes;
  bool jpeg = false;
  bool alpha = false;
};

UserImage ReadImage(const std::string& path) {
  UserImage image;
  std::string text;
  if (const std::optional<std::string> why = ReadWholeFile(path, text)) {
    throw ImageError(ConsoleEscaped(path) + ": cannot read the image: " + *why);
  }
  image.bytes.assign(text.begin(), text.end());
  std::string().swap(text);
  std::string why;
  const bool jpeg = image.bytes.size() >= 3 && image.bytes[0] == 0xFF && image.bytes[1] == 0xD8;
  if (jpeg) {
#ifdef SYLVAXIS_JPEG
    JpegFacts facts;
    if (!CheckJpeg(image.bytes, facts, why)) {
      throw ImageError(ConsoleEscaped(path) +
                       ": not a readable JPEG image: " + ConsoleEscaped(why));
    }
    image.jpeg = true;
    return image;
#else
    throw ImageError(ConsoleEscaped(path) +
                     ": a JPEG image, and this build is without libjpeg-turbo: give a PNG");
#endif
  }
  PngFacts facts;
  if (!CheckPng(image.bytes, facts, why)) {
    throw ImageError(ConsoleEscaped(path) +
                     ": not a readable PNG or JPEG image: " + ConsoleEscaped(why));
  }
  image.alpha = facts.alpha;
  return image;
}
#endif

// An image's file beside the OBJ, when the run made one.
void CommitImage(const Arguments& a, MeshOutputFile& image, MeshRunOutcome& made) {
  if (image.fd >= 0) Commit(a, image, made);
}

// Ends a stage: the caller's progress callback may stop the run there.
void StageDone(const MeshRunRequest& request, long long& stages) {
  ++stages;
  if (request.progress && !request.progress(stages)) throw Stopped{};
}

// The run once its command line is read; refusals are thrown as Refusal.
void Convert(Arguments& a, const MeshRunRequest& request, MeshRunOutcome& made) {
  long long stages = 0;
  StageDone(request, stages);
  const std::optional<Format> format = FormatOf(a.out);
  if (!format) {
    Usage(ConsoleEscaped(a.out) + ": the output's extension is none of " +
          MeshFormatList(".", ", ", ", ", false));
  }
  if (a.options.axes == Axes::kZUp && *format != Format::kObj) {
    Usage("--up=z is for OBJ files: glTF is y-up, POV-Ray's include keeps POV-Ray's axes");
  }
  if (a.compress && *format != Format::kGlb) Usage("--compress is for .glb files");
#ifndef SYLVAXIS_MESHOPT
  if (a.compress) Usage("--compress needs meshoptimizer, which this build is without");
#endif
  if (*format == Format::kPovInclude) a.options.axes = Axes::kPovRay;
  if (a.lod && *format == Format::kPovInclude) {
    Usage("--lod writes .glb, .gltf or .obj files");
  }
  // The compressed writer encodes one mesh's streams; the levels are three.
  if (a.lod && a.compress) Usage("--lod and --compress cannot be given together");
  // OBJ's vertex colours, where a reader takes them, are three values, and
  // a POV-Ray include has no use for wind.
  if (a.wind && *format != Format::kGlb && *format != Format::kGltf) {
    Usage("--wind is for .glb and .gltf files");
  }
  const bool textureGiven = !a.leafTexture.empty() || !a.barkTexture.empty();
  // mesh2 could carry the coordinates, but its textures are the scene's own
  // texture lines, which the include keeps as they are.
  if (textureGiven && *format == Format::kPovInclude) {
    Usage(
        "--leaf-texture and --bark-texture are for .glb, .gltf and .obj files: the POV-Ray "
        "include keeps the scene's texture lines");
  }
  if (!a.leafTexture.empty() && a.options.leaf == LeafShape::kEllipsoid) {
    Usage("--leaf-texture is for cards: give --leaf=card or --leaf=cross");
  }
  if (a.drawnBark && !a.barkTexture.empty()) {
    Usage("--bark=drawn and --bark-texture cannot be given together");
  }
  // Its normal and occlusion maps and its tiling are glTF's.
  if (a.drawnBark && *format != Format::kGlb && *format != Format::kGltf) {
    Usage("--bark=drawn is for .glb and .gltf files");
  }
#ifndef SYLVAXIS_MESH_TEXTURES
  if (a.drawnBark) Usage("--bark=drawn needs libpng, which this build is without");
  if (textureGiven)
    Usage("--leaf-texture and --bark-texture need libpng, which this build is without");
#endif
  if (a.smallIndices && *format != Format::kGlb && *format != Format::kGltf) {
    Usage("--small-indices is for .glb and .gltf files");
  }
  // No branch has more sides than --sides, so a floor above it is --sides.
  a.options.minSides = std::min(a.options.minSides, a.options.sides);
  if (a.options.taper && a.closed) {
    Usage("--taper and --closed cannot be given together: --closed keeps every disc");
  }
  if ((a.barkColour || a.leafColour) && *format == Format::kPovInclude) {
    Usage(
        "--bark-color and --leaf-color are for .glb, .gltf and .obj files: the POV-Ray include "
        "keeps the scene's texture lines");
  }
  if (a.height > 0 && a.scaleGiven) Usage("--height and --scale cannot be given together");
  if (SameFile(a.scene, Placed(a, a.out))) {
    Usage(ConsoleEscaped(a.out) + " is the scene file itself");
  }

  Conversion c;
  c.scenePath = a.sceneName;
  c.optionWords = a.optionWords;
  c.smallIndices = a.smallIndices;
  SceneInput input;
  std::string why;  // the line a failure ends the run with
  bool stopped = false;
  const bool objLevels = a.lod && *format == Format::kObj;
  // The .mtl and the levels' OBJ files, the impostor's among them.
  std::vector<MeshOutputFile> outputs(objLevels ? 2 + kLevels : *format == Format::kObj ? 2 : 1);
  MeshOutputFile images[3];  // beside an OBJ file: the bark's, the leaf's, the impostor's
  try {
    // The colours and images a user names are read first: a file that
    // cannot be read ends the run before the scene is.
    ColourNames colours;
    if (a.coloursGiven) {
      colours.table = ReadColours(a.colours);
      colours.file = a.colours;
    }
#ifdef SYLVAXIS_MESH_TEXTURES
    UserImage barkImage, leafImage;
    if (!a.barkTexture.empty()) barkImage = ReadImage(a.barkTexture);
    if (!a.leafTexture.empty()) {
      leafImage = ReadImage(a.leafTexture);
      if (!leafImage.alpha) {
        Say(a.console,
            ConsoleEscaped(a.leafTexture) + " has no alpha: the cards show the whole image");
      }
    }
#endif

    // The first reading checks the whole scene before anything is created,
    // and finds the end discs that lie inside other branches.
    OpenScene(input, a.scene, Placed(a, a.out));
    // --height reads the scene once more first, to measure the tree as
    // --scale=1 would make it, and scales it from there.
    double tall = 0;
    if (a.height > 0) {
      tall = UnscaledHeight(input, a.options, a.threads);
      if (!(tall > 0)) {
        throw SceneError(0, "the tree has no height to scale to " + Figure(a.height) + " units");
      }
      a.options.scale = a.height / tall;
    }
    c.tessellation = MakeTessellation(a.options);
    // The records are parsed in batches on the conversion's threads, and
    // looked at in order.
    c.threads = a.threads;
    BuriedDiscs buried;
    buried.keepParents = a.lod;
    TreeMeasures measures;
    std::vector<float> baseRadii;  // with sides by radius, until the thickest is known
    WindReading wind;              // with --lod too, for the branch each leaf hangs on
    LevelTree levelTree;
    SceneSummary leafObject;
    long long leaves = 0;
    double trunkRadius = 0;  // the thickest branch's base radius
    RecordJob check;
    check.threads = c.threads;
    check.batchRecords = ConversionBatchRecords(c);
    // The plain glTF's bounds are found here too, saving it a reading.
    c.bounded = !a.lod && !a.compress && (*format == Format::kGlb || *format == Format::kGltf);
    // A taper reaches beyond its ring, and sides by radius are known only
    // once the thickest branch is: their bounds come from a reading of
    // their own.
    if (a.options.taper || a.options.minSides > 0) c.bounded = false;
    check.branch = [&](const ConeRecord& cone, const RecordPlace&, BatchOutput& out) {
      out.cones.push_back(cone);
      if (c.bounded) BoundRecord(c, cone, out);
    };
    check.leaf = [&](const LeafRecord& leaf, const RecordPlace&, BatchOutput& out) {
      out.leaves.push_back(leaf);
      if (c.bounded) BoundRecord(c, leaf, out);
    };
    check.write = [&](BatchOutput& out) {
      for (const ConeRecord& cone : out.cones) {
        AddBranch(buried, cone, c.tessellation);
        if (cone.baseRadius > trunkRadius) trunkRadius = cone.baseRadius;
        if (a.lod || a.options.minSides > 0) Measure(measures, cone);
        if (a.options.minSides > 0) baseRadii.push_back(static_cast<float>(cone.baseRadius));
        if (a.wind || a.lod) AddWindBranch(wind, cone, c.tessellation);
        if (a.lod) AddLevelBranch(levelTree, cone);
      }
      for (const LeafRecord& leaf : out.leaves) {
        CheckLeafObject(leafObject, ++leaves, leaf);
        if (a.wind || a.lod) AddWindLeaf(wind, leaf);
      }
      for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < 3; ++i) {
          c.bounds[part].low[i] = std::min(c.bounds[part].low[i], out.parts[part].low[i]);
          c.bounds[part].high[i] = std::max(c.bounds[part].high[i], out.parts[part].high[i]);
        }
      }
      if (out.later && !c.beyondRange) c.beyondRange = out.later;
    };
    c.scene = ReadInBatches(
        [&](const RecordHandlers& h) {
          return a.height > 0 ? ReadSceneAgain(input.file, h) : ReadSceneFirst(input, h);
        },
        check);
    c.scene.leafObject = leafObject.leafObject;
    c.sceneFile = input.file;
    FinishBranches(buried, c.tessellation);
    StageDone(request, stages);
    // --closed keeps every disc; the bark runs on across the joints all the same.
    if (!a.closed) c.branchDiscs = std::move(buried.kept);
    c.forks = std::move(buried.forks);
    if (a.options.minSides > 0) {
      for (int sides = kFewestSides; sides <= a.options.sides; ++sides) {
        MeshOptions o = a.options;
        o.sides = sides;
        c.bySides.push_back(MakeTessellation(o));
      }
      c.branchSides.reserve(baseRadii.size());
      for (const float radius : baseRadii) {
        c.branchSides.push_back(static_cast<uint8_t>(
            SidesByRadius(radius, measures.thickest, a.options.sides, a.options.minSides)));
      }
      std::vector<float>().swap(baseRadii);
    }
    c.barkV = std::move(buried.barkV);
    if (a.wind || a.lod) {
      Wind finished = FinishWind(wind);
      for (const LeafWind& leaf : finished.leaves) levelTree.leafBranch.push_back(leaf.branch);
      levelTree.parents = std::move(buried.parents);
      if (a.wind) c.wind = std::move(finished);
    }
    if (!a.windAttribute.empty()) c.windAttribute = a.windAttribute;

    // The POV-Ray include keeps the texture lines themselves: it has no
    // materials.
    if (*format != Format::kPovInclude) {
      if (!a.coloursGiven) colours.table = StandardColours();
      c.bark = a.barkColour
                   ? GivenMaterial(BarkMaterialName(c.scene), *a.barkColour)
                   : MaterialOf({BarkMaterialName(c.scene), c.scene.branchTexture,
                                 c.scene.branchTextureLine, "bark", kBarkBrown, "bark-brown"},
                                colours, a.sceneName, a.console);
      c.leaf = a.leafColour
                   ? GivenMaterial(LeafMaterialName(c.scene), *a.leafColour)
                   : MaterialOf({LeafMaterialName(c.scene), c.scene.leafTexture,
                                 c.scene.leafTextureLine, "leaf", kLeafGreen, "leaf-green"},
                                colours, a.sceneName, a.console);
#ifdef SYLVAXIS_MESH_TEXTURES
      // A card without an image of the user's shows the drawn leaf, in the
      // leaf's colour. A part without records takes no image.
      if (a.options.leaf != LeafShape::kEllipsoid && leafImage.bytes.empty()) {
        leafImage.bytes =
            Clustered(a.options) ? ClusterPng(c.leaf.display) : LeafPng(c.leaf.display);
      }
      if (c.scene.branches > 0) {
        c.bark.image = std::move(barkImage.bytes);
        c.bark.jpeg = barkImage.jpeg;
      }
      // The drawn bark in the bark's colour, its tile the trunk's
      // circumference around and twice that along, so that the trunk shows
      // its ridges once around and twigs a strip of them.
      if (a.drawnBark && c.scene.branches > 0) {
        BarkImages drawn = BarkPngs(c.bark.display);
        c.bark.image = std::move(drawn.colour);
        c.bark.normalImage = std::move(drawn.normal);
        c.bark.occlusionImage = std::move(drawn.occlusion);
        const double around = 2 * 3.14159265358979323846 * trunkRadius * a.options.scale;
        if (around > 0 && std::isfinite(around) && std::isfinite(1 / around)) {
          c.bark.tile[0] = around;
          c.bark.tile[1] = 2 * around;
        }
      }
      if (c.scene.leaves > 0) {
        c.leaf.image = std::move(leafImage.bytes);
        c.leaf.jpeg = leafImage.jpeg;
      }
      c.leaf.masked = !c.leaf.image.empty();
      if (*format == Format::kObj) {
        const std::string stem = a.out.substr(0, a.out.size() - 4);
        const struct {
          Material* material;
          const char* suffix;
        } parts[] = {{&c.bark, "_bark"}, {&c.leaf, "_leaf"}};
        for (size_t k = 0; k < 2; ++k) {
          const Material& m = *parts[k].material;
          if (m.image.empty()) continue;
          const std::string file = stem + parts[k].suffix + (m.jpeg ? ".jpg" : ".png");
          parts[k].material->imageFile = SourceName(file);
          Create(a, images[k], file);
          PutBytes(images[k], m.image.data(), m.image.size());
        }
      }
#endif
    }

    if (a.lod) {
      Levels levels = MakeLevels(a.options, measures, std::move(levelTree));
#ifdef SYLVAXIS_MESH_TEXTURES
      DrawImpostorLevel(c, a, levels, images[2]);
#endif
      if (*format != Format::kObj) {
        Create(a, outputs[0], a.out);
        WriteGltfLevels(c, levels, outputs[0], *format == Format::kGlb);
        StageDone(request, stages);
        Commit(a, outputs[0], made);
      } else {
        // OUT.mtl, and OUT_LOD<k>.obj beside it.
        const std::string stem = a.out.substr(0, a.out.size() - 4);
        Create(a, outputs[0], stem + ".mtl");
        WriteMtl(c, levels, outputs[0]);
        for (int level = 0; level < LevelCount(levels); ++level) {
          MeshOutputFile& obj = outputs[static_cast<size_t>(1 + level)];
          Create(a, obj, LevelName(stem, level) + ".obj");
          WriteObjLevel(c, levels, level, obj, SourceName(stem + ".mtl"));
        }
        StageDone(request, stages);
        for (int k = 0; k <= LevelCount(levels); ++k) {
          Commit(a, outputs[static_cast<size_t>(k)], made);
        }
      }
      for (MeshOutputFile& image : images) CommitImage(a, image, made);
      CloseScene(input);
      if (a.height > 0) SayHeight(a.console, a.out, a.height, a.options.scale);
      return;
    }
    Create(a, outputs[0], a.out);
    switch (*format) {
      case Format::kGlb:
      case Format::kGltf:
#ifdef SYLVAXIS_MESHOPT
        if (a.compress) {
          WriteCompressedGlb(c, outputs[0]);
          break;
        }
#endif
        WriteGltf(c, outputs[0], *format == Format::kGlb);
        break;
      case Format::kObj: {
        const std::string mtl = a.out.substr(0, a.out.size() - 4) + ".mtl";
        Create(a, outputs[1], mtl);
        WriteObj(c, outputs[0], outputs[1], SourceName(mtl));
        break;
      }
      case Format::kPovInclude:
        WritePovInclude(c, outputs[0]);
        break;
    }
    StageDone(request, stages);
    if (*format == Format::kObj) Commit(a, outputs[1], made);
    Commit(a, outputs[0], made);
    for (MeshOutputFile& image : images) CommitImage(a, image, made);
    CloseScene(input);
    if (a.height > 0) SayHeight(a.console, a.out, a.height, a.options.scale);
    return;
  } catch (const SceneError& e) {
    why = ConsoleEscaped(a.sceneName) + (e.line > 0 ? ":" + std::to_string(e.line) : "") + ": " +
          e.what();
  } catch (const std::system_error& e) {
    why = ConsoleEscaped(a.sceneName) + ": " + e.code().message();
  } catch (const OutputError& e) {
    why = e.what();
  } catch (const ColoursError& e) {
    why = e.what();
#ifdef SYLVAXIS_MESH_TEXTURES
  } catch (const ImageError& e) {
    why = e.what();
#endif
  } catch (const std::bad_alloc&) {
    why = ConsoleEscaped(a.out) + ": out of memory";
  } catch (const Stopped&) {
    stopped = true;
  }
  for (MeshOutputFile& out : outputs) DiscardOutput(out);
  for (MeshOutputFile& image : images) DiscardOutput(image);
  CloseScene(input);
  if (stopped) throw Stopped{};
  throw Refusal{why};
}

}  // namespace

MeshRunOutcome RunMesh(const MeshRunRequest& request) {
  MeshRunOutcome made;
  try {
    Arguments a = Parse(request.words);
    a.sceneName = request.sceneName.empty() ? a.scene : request.sceneName;
    a.folder = request.folder;
    a.threads = MeshThreads(request.threads);
    a.syncLeftToCaller = request.syncLeftToCaller;
    a.console = request.console;
    Convert(a, request, made);
  } catch (const Refusal& refused) {
    made.fault = LinesFault({std::string(kProgram) + ": " + refused.line});
  } catch (const Informed& informed) {
    made.standardOutput = informed.text;
  } catch (const Stopped&) {
    made.fault = BreakFault();
  }
  return made;
}

}  // namespace sylvaxis::mesh
