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
#include "ending/tool_ending.h"
#include "mesh/geometry.h"
#include "mesh/levels.h"
#include "mesh/materials.h"
#include "mesh/mesh_formats.h"
#include "mesh/mesh_writers.h"
#include "mesh/output_file.h"
#include "mesh/record_batches.h"
#include "mesh/scene_input.h"
#include "mesh/scene_reader.h"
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
    "  --leaf-texture=FILE  a PNG or JPEG image for the cards in place of the drawn\n"
    "                   leaf, its alpha cutting the leaf out (not for ellipsoids)\n"
    "  --bark=drawn     glTF only: the bark drawn by the program, its colour, normal\n"
    "                   and occlusion-roughness maps tiled (KHR_texture_transform)\n"
    "                   the trunk's circumference around and twice that along\n"
    "  --bark-texture=FILE  a PNG or JPEG image for the bark, repeated once per unit of\n"
    "                   length (after --scale) around and along each branch\n"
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
    "  --wind           glTF only: every vertex carries wind data as COLOR_0: its\n"
    "                   distance from the trunk's base along the branches (0 to 1\n"
    "                   at the farthest tip), its branch's depth (0 to 1), a phase\n"
    "                   per branch (0 to 1) and a leaf's flutter weight (0 at the\n"
    "                   stalk to 1 at the tip, 0 on branches); and as TEXCOORD_1\n"
    "                   and TEXCOORD_2 its branch's pivot (x, y; z) where it joins\n"
    "                   its parent and its weight along the branch (0 at that\n"
    "                   joint to 1 at the tip; a leaf has its stalk's)\n"
    "  --wind-attribute=NAME  --wind with the four values as the attribute NAME\n"
    "                   (such as _WIND) in place of COLOR_0, which viewers take as a\n"
    "                   colour and darken the tree by\n"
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
void PrintHelp() {
  std::fputs(kHelpHead, stdout);
  for (const MeshFormat& row : kMeshFormats) {
    std::string name = "." + std::string(row.extension);
    name.resize(std::max<size_t>(name.size() + 1, 8), ' ');
    std::printf("  %s%.*s", name.c_str(), static_cast<int>(row.help.size()), row.help.data());
  }
  std::fputs(kHelp, stdout);
}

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
  std::string windAttribute;  // "" for COLOR_0
  bool drawnBark = false;     // --bark=drawn
};

void Say(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

[[noreturn]] void Usage(const std::string& text) {
  Say(text + UsageHint(kProgram));
  std::exit(kExitMessage);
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
    kWind,
    kLeafTexture,
    kBarkTexture,
    kWindAttribute,
    kBark,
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
                                    {"wind", no_argument, nullptr, kWind},
                                    {"leaf-texture", required_argument, nullptr, kLeafTexture},
                                    {"bark-texture", required_argument, nullptr, kBarkTexture},
                                    {"wind-attribute", required_argument, nullptr, kWindAttribute},
                                    {"bark", required_argument, nullptr, kBark},
                                    {"help", no_argument, nullptr, kHelpOption},
                                    {"version", no_argument, nullptr, kVersionOption},
                                    {nullptr, 0, nullptr, 0}};
  Arguments a;
  a.options.axes = Axes::kYUp;
  opterr = 0;
  int choice;
  while ((choice = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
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
        } else if (value == "cross") {
          a.options.leaf = LeafShape::kCross;
        } else {
          Usage("--leaf is ellipsoid, card or cross, not " + ConsoleQuoted(value));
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
      case kWind:
        a.wind = true;
        break;
      case kLeafTexture:
      case kBarkTexture:
        if (value.empty()) Usage(ConsoleQuoted(argv[optind - 1]) + " needs a file");
        (choice == kLeafTexture ? a.leafTexture : a.barkTexture) = value;
        break;
      case kWindAttribute: {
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
      case kBark:
        if (value != "drawn") Usage("--bark is drawn, not " + ConsoleQuoted(value));
        a.drawnBark = true;
        break;
      case kHelpOption:
      case 'h':
        PrintHelp();
        std::exit(kExitComplete);
      case kVersionOption:
        std::printf("%s\n%s %s\n", kProgramTitle, kProgram, kVersion);
        std::exit(kExitComplete);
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
// from ("" when none was found).
struct ColourNames {
  ColourTable table;
  std::string file;
};

// The material a texture line gives, its display colour made linear. A
// colour that is not finite is refused; one outside 0..1, which glTF does not
// allow, is brought into it first.
Material MaterialOf(const MaterialSource& s, const ColourNames& colours, const std::string& scene) {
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
      Say(where + " gives the colour " + ColourText(*c) + ", outside 0 to 1; the mesh's " + s.part +
          " material is " + ColourText(m.display));
    }
    m.colour = Linear(m.display);
    return m;
  }
  std::string why = "gives no colour";
  if (s.texture.find("color") != std::string::npos && colours.table.empty()) {
    why = colours.file.empty()
              ? "names a colour, and no colors.inc was found (--colors=FILE)"
              : "names a colour, and " + ConsoleEscaped(colours.file) + " could not be read";
  }
  Say(where + " " + why + "; the mesh's " + s.part + " material is " + s.fallbackName);
  m.display = s.fallback;
  m.colour = Linear(s.fallback);
  return m;
}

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
void CommitImage(MeshOutputFile& image) {
  if (image.fd >= 0) CommitOutput(image);
}

int Run(int argc, char** argv) {
  // Ctrl-C at any moment ends the run as it ends sylvaxis, once every
  // temporary file is removed.
  InstallStopHandlers();
  Arguments a = Parse(argc, argv);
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
  if (SameFile(a.scene, a.out)) Usage(ConsoleEscaped(a.out) + " is the scene file itself");

  Conversion c;
  c.scenePath = a.scene;
  c.optionWords = a.optionWords;
  SceneInput input;
  const bool objLevels = a.lod && *format == Format::kObj;
  std::vector<MeshOutputFile> outputs(objLevels ? 1 + kLevels : *format == Format::kObj ? 2 : 1);
  MeshOutputFile images[2];  // beside an OBJ file: the bark's, the leaf's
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
        Say(ConsoleEscaped(a.leafTexture) + " has no alpha: the cards show the whole image");
      }
    }
#endif

    // The first reading checks the whole scene before anything is created,
    // and finds the end discs that lie inside other branches.
    OpenScene(input, a.scene, a.out);
    c.tessellation = MakeTessellation(a.options);
    // The records are parsed in batches on the conversion's threads, and
    // looked at in order.
    c.threads = MeshThreads();
    BuriedDiscs buried;
    TreeMeasures measures;
    WindReading wind;
    SceneSummary leafObject;
    long long leaves = 0;
    double trunkRadius = 0;  // the thickest branch's base radius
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
        AddBranch(buried, cone, c.tessellation);
        if (cone.baseRadius > trunkRadius) trunkRadius = cone.baseRadius;
        if (a.lod) Measure(measures, cone);
        if (a.wind) AddWindBranch(wind, cone, c.tessellation);
      }
      for (const LeafRecord& leaf : out.leaves) {
        CheckLeafObject(leafObject, ++leaves, leaf);
        if (a.wind) AddWindLeaf(wind, leaf);
      }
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
    // --closed keeps every disc; the bark runs on across the joints all the same.
    if (!a.closed) c.branchDiscs = std::move(buried.kept);
    c.barkV = std::move(buried.barkV);
    if (a.wind) c.wind = FinishWind(wind);
    if (!a.windAttribute.empty()) c.windAttribute = a.windAttribute;

    // The POV-Ray include keeps the texture lines themselves: it has no
    // materials.
    if (*format != Format::kPovInclude) {
      if (!a.coloursGiven) {
        colours.file = FindColoursFile();
        try {
          if (!colours.file.empty()) colours.table = ReadColours(colours.file);
        } catch (const ColoursError& e) {
          Say(e.what());
        }
      }
      c.bark = MaterialOf({BarkMaterialName(c.scene), c.scene.branchTexture,
                           c.scene.branchTextureLine, "bark", kBarkBrown, "bark-brown"},
                          colours, a.scene);
      c.leaf = MaterialOf({LeafMaterialName(c.scene), c.scene.leafTexture, c.scene.leafTextureLine,
                           "leaf", kLeafGreen, "leaf-green"},
                          colours, a.scene);
#ifdef SYLVAXIS_MESH_TEXTURES
      // A card without an image of the user's shows the drawn leaf, in the
      // leaf's colour. A part without records takes no image.
      if (a.options.leaf != LeafShape::kEllipsoid && leafImage.bytes.empty()) {
        leafImage.bytes = LeafPng(c.leaf.display);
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
          CreateOutput(images[k], file);
          PutBytes(images[k], m.image.data(), m.image.size());
        }
      }
#endif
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
          MeshOutputFile& obj = outputs[static_cast<size_t>(1 + level)];
          CreateOutput(obj, LevelName(stem, level) + ".obj");
          WriteObjLevel(c, levels, level, obj, SourceName(stem + ".mtl"));
        }
        for (MeshOutputFile& out : outputs) CommitOutput(out);
      }
      for (MeshOutputFile& image : images) CommitImage(image);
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
    for (MeshOutputFile& image : images) CommitImage(image);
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
#ifdef SYLVAXIS_MESH_TEXTURES
  } catch (const ImageError& e) {
    Say(e.what());
#endif
  } catch (const std::bad_alloc&) {
    Say(ConsoleEscaped(a.out) + ": out of memory");
  }
  for (MeshOutputFile& out : outputs) DiscardOutput(out);
  for (MeshOutputFile& image : images) DiscardOutput(image);
  CloseScene(input);
  return kExitMessage;
}

}  // namespace
}  // namespace sylvaxis::mesh

int main(int argc, char** argv) {
  return sylvaxis::mesh::Run(argc, argv);
}
