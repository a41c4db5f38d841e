// sylvaxis-mesh SCENE OUT: a tree scene written by Sylvaxis as a mesh, in
// the format OUT's extension names. Every line it writes to the standard
// error starts with "sylvaxis-mesh: ", and shows the names and text it
// quotes with their control characters escaped; a scene it cannot read
// gives one line naming the file and the line, and exit code 1, and no file
// is left under OUT's name.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "ending/console_text.h"
#include "ending/program.h"
#include "mesh/geometry.h"
#include "mesh/levels.h"
#include "mesh/materials.h"
#include "mesh/mesh_writers.h"
#include "mesh/output_file.h"
#include "mesh/record_batches.h"
#include "mesh/scene_input.h"
#include "mesh/scene_reader.h"
#ifdef SYLVAXIS_MESHOPT
#include "mesh/compress/gltf_compressed.h"
#endif

namespace sylvaxis::mesh {
namespace {

constexpr const char* kProgram = "sylvaxis-mesh";
constexpr int kExitFailure = 1;

constexpr const char* kHelp =
    "Usage: sylvaxis-mesh [OPTION]... SCENE OUT\n"
    "Writes the tree of SCENE, a scene file written by Sylvaxis, as a mesh to OUT.\n"
    "The format comes from OUT's extension:\n"
    "  .glb    glTF 2.0 binary\n"
    "  .gltf   glTF 2.0 JSON with the buffer embedded\n"
    "  .obj    Wavefront OBJ, with its materials in a .mtl file beside it\n"
    "  .inc    POV-Ray include of mesh2 objects, declaring the scene's own names,\n"
    "          to be included in place of the scene\n"
    "\n"
    "Options:\n"
    "  --sides=N        sides of a branch tube, 3 to 64 (default 8)\n"
    "  --leaf=SHAPE     ellipsoid: the leaf's own shape (the default);\n"
    "                   card: a flat two-sided card across the leaf, for a texture\n"
    "  --leaf-sides=N   sides around a leaf ellipsoid, 3 to 64 (default 8), in half\n"
    "                   as many bands from stalk to tip\n"
    "  --scale=F        multiplies every coordinate by F (default 1): the scene's\n"
    "                   units become F output units each, metres for instance\n"
    "  --up=AXIS        y (the default) or z: the up axis of an OBJ file, z for\n"
    "                   tools that stand models on z; glTF is always y-up\n"
    "  --colors=FILE    POV-Ray colour declarations for the colour names of the\n"
    "                   texture lines (default: the installed POV-Ray's colors.inc)\n"
    "  --closed         keeps every branch's end discs, so that each branch is a\n"
    "                   closed solid of its own (for printing); by default a disc\n"
    "                   that lies inside another branch, never seen, is left out\n"
    "  --lod            writes three levels of detail: in glTF the nodes\n"
    "                   NAME_LOD0, NAME_LOD1 and NAME_LOD2 (the tree, then coarser\n"
    "                   readings of it: branch sides by radius, leaves as cards,\n"
    "                   fewer and larger, thin short twigs left out), or the files\n"
    "                   OUT_LOD0.obj, OUT_LOD1.obj and OUT_LOD2.obj with one OUT.mtl\n"
    "  --compress       .glb only: the buffer through meshoptimizer's codecs\n"
    "                   (EXT_meshopt_compression, KHR_mesh_quantization, both\n"
    "                   required), with 8-bit normals; readers need the decoder\n"
    "  --help           shows this help\n"
    "  --version        names the version\n"
    "\n"
    "glTF and OBJ are right-handed: POV-Ray's <x, y, z> becomes (x, y, -z), or\n"
    "(x, z, y) with --up=z, so the tree is not mirrored. Exit code 0 when the\n"
    "mesh is written, 1 when not; the mesh is written under a temporary name and\n"
    "renamed at the end, so OUT is never left half written. SCENE may be a pipe\n"
    "(/dev/stdin): it is then copied beside OUT as it is read.\n"
    "\n"
    "Environment:\n"
    "  SYLVAXIS_THREADS  the threads that make the mesh (by default 12, or the CPUs\n"
    "                    the process may use); 1 makes it on one; the same files\n";

enum class Format { kGlb, kGltf, kObj, kPovInclude };

struct Arguments {
  MeshOptions options;
  std::string scene, out, colours;
  bool coloursGiven = false;
  bool closed = false;
  bool lod = false;
  bool compress = false;
};

void Say(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

[[noreturn]] void Usage(const std::string& text) {
  Say(text);
  std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
  std::exit(kExitFailure);
}

int Whole(const char* text, const char* option) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < kFewestSides || value > kMostSides) {
    Usage(std::string(option) + " takes a whole number from " + std::to_string(kFewestSides) +
          " to " + std::to_string(kMostSides) + ", not " + ConsoleQuoted(text));
  }
  return static_cast<int>(value);
}

Arguments Parse(int argc, char** argv) {
  enum {
    kSides = 1,
    kLeaf,
    kLeafSides,
    kScale,
    kUp,
    kColours,
    kClosed,
    kLod,
    kCompress,
    kHelpOption,
    kVersionOption
  };
  static const option kOptions[] = {{"sides", required_argument, nullptr, kSides},
                                    {"leaf", required_argument, nullptr, kLeaf},
                                    {"leaf-sides", required_argument, nullptr, kLeafSides},
                                    {"scale", required_argument, nullptr, kScale},
                                    {"up", required_argument, nullptr, kUp},
                                    {"colors", required_argument, nullptr, kColours},
                                    {"closed", no_argument, nullptr, kClosed},
                                    {"lod", no_argument, nullptr, kLod},
                                    {"compress", no_argument, nullptr, kCompress},
                                    {"help", no_argument, nullptr, kHelpOption},
                                    {"version", no_argument, nullptr, kVersionOption},
                                    {nullptr, 0, nullptr, 0}};
  Arguments a;
  a.options.axes = Axes::kYUp;
  opterr = 0;
  int choice;
  while ((choice = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    switch (choice) {
      case kSides:
        a.options.sides = Whole(optarg, "--sides");
        break;
      case kLeafSides:
        a.options.leafSides = Whole(optarg, "--leaf-sides");
        break;
      case kLeaf:
        if (value == "ellipsoid") {
          a.options.leaf = LeafShape::kEllipsoid;
        } else if (value == "card") {
          a.options.leaf = LeafShape::kCard;
        } else {
          Usage("--leaf is ellipsoid or card, not " + ConsoleQuoted(value));
        }
        break;
      case kScale: {
        char* end = nullptr;
        a.options.scale = std::strtod(optarg, &end);
        if (end == optarg || *end != '\0' || !(a.options.scale > 0) ||
            !std::isfinite(a.options.scale)) {
          Usage("--scale takes a number greater than 0, not " + ConsoleQuoted(value));
        }
        break;
      }
      case kUp:
        if (value == "y") {
          a.options.axes = Axes::kYUp;
        } else if (value == "z") {
          a.options.axes = Axes::kZUp;
        } else {
          Usage("--up is y or z, not " + ConsoleQuoted(value));
        }
        break;
      case kColours:
        a.colours = value;
        a.coloursGiven = true;
        break;
      case kClosed:
        a.closed = true;
        break;
      case kLod:
        a.lod = true;
        break;
      case kCompress:
        a.compress = true;
        break;
      case kHelpOption:
        std::fputs(kHelp, stdout);
        std::exit(0);
      case kVersionOption:
        std::printf("%s\n%s %s\n", kProgramTitle, kProgram, kVersion);
        std::exit(0);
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
  if (ext == ".glb") return Format::kGlb;
  if (ext == ".gltf") return Format::kGltf;
  if (ext == ".obj") return Format::kObj;
  if (ext == ".inc") return Format::kPovInclude;
  return std::nullopt;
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

// The material a texture line gives, its display colour made linear. A
// colour that is not finite is refused; one outside 0..1, which glTF does not
// allow, is brought into it first.
Material MaterialOf(const std::string& name, const std::string& texture, long long line,
                    const ColourTable& colours, const std::string& coloursFile,
                    const std::string& scene, const char* part, Colour fallback,
                    const char* fallbackName) {
  const std::string where = ConsoleEscaped(scene) + ":" + std::to_string(line) + ": the " + part +
                            " texture " + ConsoleQuoted(texture);
  if (const std::optional<Colour> c = TextureColour(texture, colours)) {
    if (!IsFinite(*c)) {
      throw SceneError(line, "the " + std::string(part) + " texture " + ConsoleQuoted(texture) +
                                 " gives the colour " + ColourText(*c) + ", which is not finite");
    }
    if (IsWithinRange(*c)) return {name, Linear(*c)};
    const Colour clamped = Clamped(*c);
    Say(where + " gives the colour " + ColourText(*c) + ", outside 0 to 1; the mesh's " + part +
        " material is " + ColourText(clamped));
    return {name, Linear(clamped)};
  }
  std::string why = "gives no colour";
  if (texture.find("color") != std::string::npos && colours.empty()) {
    why = coloursFile.empty()
              ? "names a colour, and no colors.inc was found (--colors=FILE)"
              : "names a colour, and " + ConsoleEscaped(coloursFile) + " could not be read";
  }
  Say(where + " " + why + "; the mesh's " + part + " material is " + fallbackName);
  return {name, Linear(fallback)};
}

int Run(int argc, char** argv) {
  Arguments a = Parse(argc, argv);
  const std::optional<Format> format = FormatOf(a.out);
  if (!format) {
    Usage(ConsoleEscaped(a.out) + ": the output's extension is none of .glb, .gltf, .obj, .inc");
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
  if (SameFile(a.scene, a.out)) Usage(ConsoleEscaped(a.out) + " is the scene file itself");

  Conversion c;
  c.scenePath = a.scene;
  SceneInput input;
  const bool objLevels = a.lod && *format == Format::kObj;
  std::vector<OutputFile> outputs(objLevels ? 1 + kLevels : *format == Format::kObj ? 2 : 1);
  try {
    // The colours a user names are read first: a file that cannot be read
    // ends the run before the scene is.
    ColourTable colours;
    if (a.coloursGiven) colours = ReadColours(a.colours);

    // The first reading checks the whole scene before anything is created,
    // and finds the end discs that lie inside other branches.
    OpenScene(input, a.scene, a.out);
    c.tessellation = MakeTessellation(a.options);
    // The records are parsed in batches on the conversion's threads, and
    // looked at in order.
    c.threads = MeshThreads();
    BuriedDiscs buried;
    TreeMeasures measures;
    SceneSummary leafObject;
    long long leaves = 0;
    RecordJob check;
    check.threads = c.threads;
    check.batchRecords = ConversionBatchRecords(c);
    // The plain glTF's bounds are found here too, saving it a reading.
    c.bounded = !a.lod && !a.compress && (*format == Format::kGlb || *format == Format::kGltf);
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
        if (!a.closed) AddBranch(buried, cone, c.tessellation);
        if (a.lod) Measure(measures, cone);
      }
      for (const LeafRecord& leaf : out.leaves) CheckLeafObject(leafObject, ++leaves, leaf);
      for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < 3; ++i) {
          c.bounds[part].low[i] = std::min(c.bounds[part].low[i], out.parts[part].low[i]);
          c.bounds[part].high[i] = std::max(c.bounds[part].high[i], out.parts[part].high[i]);
        }
      }
      if (out.later && !c.beyondRange) c.beyondRange = out.later;
    };
    c.scene =
        ReadInBatches([&](const RecordHandlers& h) { return ReadSceneFirst(input, h); }, check);
    c.scene.leafObject = leafObject.leafObject;
    c.sceneFile = input.file;
    c.branchDiscs = std::move(buried.kept);

    // The POV-Ray include keeps the texture lines themselves: it has no
    // materials.
    if (*format != Format::kPovInclude) {
      if (!a.coloursGiven) {
        a.colours = FindColoursFile();
        try {
          if (!a.colours.empty()) colours = ReadColours(a.colours);
        } catch (const ColoursError& e) {
          Say(e.what());
        }
      }
      c.bark =
          MaterialOf(BarkMaterialName(c.scene), c.scene.branchTexture, c.scene.branchTextureLine,
                     colours, a.colours, a.scene, "bark", kBarkBrown, "bark-brown");
      c.leaf = MaterialOf(LeafMaterialName(c.scene), c.scene.leafTexture, c.scene.leafTextureLine,
                          colours, a.colours, a.scene, "leaf", kLeafGreen, "leaf-green");
    }

    if (a.lod) {
      const Levels levels = MakeLevels(a.options, measures);
      if (*format != Format::kObj) {
        CreateOutput(outputs[0], a.out);
        WriteGltfLevels(c, levels, outputs[0], *format == Format::kGlb);
        CommitOutput(outputs[0]);
      } else {
        // OUT.mtl, and OUT_LOD<k>.obj beside it.
        const std::string stem = a.out.substr(0, a.out.size() - 4);
        CreateOutput(outputs[0], stem + ".mtl");
        WriteMtl(c, outputs[0]);
        for (int level = 0; level < kLevels; ++level) {
          OutputFile& obj = outputs[static_cast<size_t>(1 + level)];
          CreateOutput(obj, LevelName(stem, level) + ".obj");
          WriteObjLevel(c, levels, level, obj, SourceName(stem + ".mtl"));
        }
        for (OutputFile& out : outputs) CommitOutput(out);
      }
      CloseScene(input);
      return 0;
    }
    CreateOutput(outputs[0], a.out);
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
        CreateOutput(outputs[1], mtl);
        WriteObj(c, outputs[0], outputs[1], SourceName(mtl));
        CommitOutput(outputs[1]);
        break;
      }
      case Format::kPovInclude:
        WritePovInclude(c, outputs[0]);
        break;
    }
    CommitOutput(outputs[0]);
    CloseScene(input);
    return 0;
  } catch (const SceneError& e) {
    Say(ConsoleEscaped(a.scene) + (e.line > 0 ? ":" + std::to_string(e.line) : "") + ": " +
        e.what());
  } catch (const std::system_error& e) {
    Say(ConsoleEscaped(a.scene) + ": " + e.code().message());
  } catch (const OutputError& e) {
    Say(e.what());
  } catch (const ColoursError& e) {
    Say(e.what());
  } catch (const std::bad_alloc&) {
    Say(ConsoleEscaped(a.out) + ": out of memory");
  }
  for (OutputFile& out : outputs) DiscardOutput(out);
  CloseScene(input);
  return kExitFailure;
}

}  // namespace
}  // namespace sylvaxis::mesh

int main(int argc, char** argv) {
  return sylvaxis::mesh::Run(argc, argv);
}
