/*
 * Turns a grown forest into three texts and puts them on disk: the include list, the POV-Ray scene
 * and the JSON manifest. WriteForestFiles drives it all: it derives a ground from the median
 * crown, has the instances placed on it, and hands that one ground and instance list to the text
 * builders, so scene and manifest describe the same layout. The builders touch no file and only
 * read the forest. Lengths, positions and scales are kept as integer thousandths and turns as
 * tenths of a degree, converted only where text or JSON is made. The first refusal ends the work
 * and is given back.
 */
#include "forest/forest_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ending/console_text.h"
#include "ending/durable_files.h"
#include "forest/forest_glb.h"
#include "forest/forest_layout.h"
#include "forest/forest_options.h"
#include "forest/work_folders.h"
#include "numbers/format_real.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The tallest instance: the highest tree top at the largest scale.
int64_t ForestTop(const FoundForest& forest) {
  int64_t top = 0;
  for (const GrownTree& tree : forest.trees) top = std::max(top, tree.scene.top);
  // The 999 rounds up, so the camera's box is never lower than the tallest tree: a top of 12345 at
  // a scale of 1150 is 14196.75, and gives 14197. Since top starts at 0, the sum stays at or above
  // zero, where integer division rounds down.
  return (top * kScaleHigh + 999) / 1000;
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Text of the parameter file is 8-bit; JSON text is UTF-8. Each byte is
// taken as the character of that code, as the scene files hold them.
std::string Utf8(const std::string& bytes) {
  // The JSON library throws when it dumps a string that is not UTF-8, so names and textures from
  // the parameter file must pass through here first: the single byte E9 becomes C3 A9.
  return Latin1AsUtf8(bytes);
}

double Number(std::string_view text) {
  // The copy gives strtod the terminating zero that a view need not have. Text that starts with no
  // number gives 0.
  return std::strtod(std::string(text).c_str(), nullptr);
}

// A stored parameter as the scene files write numbers.
double Number(Real48 value) {
  // Going through the text keeps the manifest's value equal to the printed one, instead of showing
  // the longer digits of the stored real.
  std::string text = FormatReal(LoadReal48(value));
  return Number(text);
}

double Units(int64_t thousandths) {
  return static_cast<double>(thousandths) / 1000.0;
}

Json ParametersJson(const TreeParameters& p) {
  // An ordered_json keeps keys in the order they are first assigned, so the order of these lines
  // is the order in the file.
  Json json;
  json["file"] = Utf8(p.file);
  json["name"] = Utf8(p.name);
  json["startlength"] = Number(p.startlength);
  json["stoplength"] = Number(p.stoplength);
  json["thickness"] = Number(p.thickness);
  json["maxfactor"] = Number(p.maxfactor);
  json["minfactor"] = Number(p.minfactor);
  json["random"] = p.random;
  json["branches"] = p.branches;
  json["maxangle"] = Number(p.maxangle);
  json["minangle"] = Number(p.minangle);
  json["leafobject"] = Utf8(p.leafobject);
  json["branchtexture"] = Utf8(p.branchtexture);
  json["leaftexture"] = Utf8(p.leaftexture);
  return json;
}

// Written under a unique temporary name, synced and renamed, so a run cut
// short leaves the file before it, whole.
Refusal WriteFile(const fs::path& path, const std::string& bytes) {
  const int error = WriteFileDurably(path, bytes);
  if (error != 0) return Refused("cannot write " + path.string() + ": " + std::strerror(error));
  return std::nullopt;
}

}  // namespace

std::string ForestIncludeText(const FoundForest& forest) {
  // Meshes of mesh2 declare the trees' own names, and POV-Ray shares a
  // mesh2's data between its copies, where it copies a union of cones whole.
  const bool meshes =
      !forest.trees.empty() &&
      std::all_of(forest.trees.begin(), forest.trees.end(),
                  [](const GrownTree& tree) { return tree.meshFile.ends_with(".mesh2.inc"); });
  std::string text = "// Created by sylvaxis-forest: the " + Plural(forest.count, "tree", "trees") +
                     " of the forest, each declared by its own file" +
                     (meshes ? " as mesh2 objects" : "") + ".\n";
  for (const GrownTree& tree : forest.trees) {
    // The choice holds for the whole forest: one tree without a .mesh2.inc file makes the list
    // name the scene file of every tree.
    text += "#include \"" + (meshes ? tree.meshFile : tree.sceneFile) + "\"\n";
  }
  return text;
}

std::string ForestSceneText(const FoundForest& forest, const Ground& ground,
                            const std::vector<Instance>& instances) {
  std::string text;
  text += "// Created by sylvaxis-forest: " + Plural(forest.count, "tree", "trees") + " placed " +
          Plural(static_cast<long>(instances.size()), "time", "times") + " on a ground of " +
          ThousandthsText(ground.width) + " x " + ThousandthsText(ground.depth) + " units.\n";
  text +=
      "//   povray +Iforest.pov +W800 +H600     (in this folder)\n"
      "// A leafobject that the parameter file names must be declared before this\n"
      "// file is read: declare it in a scene of your own, then #include \"forest.pov\".\n"
      "\n"
      "#version 3.7;\n"
      "// The colours of colors.inc are display colours (Brown is reddish brown):\n"
      "// a working gamma of 2.2 shows them as such.\n"
      "global_settings { assumed_gamma 2.2 }\n"
      "\n"
      "// The trees' textures name colours from here (Brown, Green, Tan...).\n"
      "#include \"colors.inc\"\n"
      "// Every tree file, read once.\n"
      "#include \"forest.inc\"\n"
      "\n"
      "// The ground and the tallest tree decide the camera: it looks at the middle\n"
      "// of the forest from the front, raised, far enough back to see all of it.\n";
  // Halving drops an odd thousandth, and the high corner below takes what is left: a width of
  // 12345 runs from -6172 to 6173, so the box keeps its full width.
  text += "#declare ForestLow = <" + ThousandthsText(-(ground.width / 2)) + ", 0, " +
          ThousandthsText(-(ground.depth / 2)) + ">;\n";
  text += "#declare ForestHigh = <" + ThousandthsText(ground.width - ground.width / 2) + ", " +
          ThousandthsText(ForestTop(forest)) + ", " +
          ThousandthsText(ground.depth - ground.depth / 2) + ">;\n";
  // POV-Ray works these out itself. For a ground of 100 x 80 and a top of 12, the centre is <0, 6,
  // 0> and the size 100, so the camera stands at <0, 56, -155> and looks at a height of 3.6.
  text +=
      "#declare ForestCentre = (ForestLow + ForestHigh) / 2;\n"
      "#declare ForestSize = max(ForestHigh.y - ForestLow.y, max(ForestHigh.x - ForestLow.x, "
      "ForestHigh.z - ForestLow.z));\n"
      "\n"
      "camera {\n"
      "  right x * image_width / image_height\n"
      "  location ForestCentre + <0, 0.5 * ForestSize, -1.55 * ForestSize>\n"
      "  look_at ForestCentre - <0, 0.2 * (ForestHigh.y - ForestLow.y), 0>\n"
      "  angle 50\n"
      "}\n"
      "\n"
      "// Sunlight from the upper left, and a soft light from the camera's side so\n"
      "// that the shadowed sides of the crowns are not black.\n"
      "light_source { ForestCentre + <-3, 5, -4> * ForestSize color rgb <1, 0.97, 0.9> }\n"
      "light_source { ForestCentre + <2, 1, -5> * ForestSize color rgb 0.35 shadowless }\n"
      "\n"
      "sky_sphere {\n"
      "  pigment {\n"
      "    gradient y\n"
      "    color_map { [0 color rgb <0.85, 0.9, 1>] [1 color rgb <0.35, 0.55, 0.9>] }\n"
      "  }\n"
      "}\n"
      "\n"
      "// The ground at the foot of the trunks.\n"
      "plane {\n"
      "  y, 0\n"
      "  pigment { color rgb <0.45, 0.6, 0.3> }\n"
      "  finish { diffuse 0.8 }\n"
      "}\n"
      "\n"
      "// Each instance: a tree turned about its trunk, scaled a little and placed.\n";
  for (const Instance& instance : instances) {
    // Trees are numbered from 1, so tree 3 is trees[2], and forest.trees must stand in that order.
    // POV-Ray applies the transformations as written: turning and scaling come before the move,
    // while the trunk is still at the origin, or they would shift the tree from its place.
    text += "object { " + forest.trees[static_cast<size_t>(instance.tree - 1)].params.name +
            " rotate <0, " + TenthsText(instance.turn) + ", 0> scale " +
            ThousandthsText(instance.scale) + " translate <" + ThousandthsText(instance.x) +
            ", 0, " + ThousandthsText(instance.z) + "> }\n";
  }
  return text;
}

std::string ForestManifestText(const FoundForest& forest, const Ground& ground,
                               const std::vector<Instance>& instances) {
  Json manifest;
  // An ordered_json object stores its entries in a vector, so adding a key to the manifest can
  // move the earlier ones. This reference must be finished with before "trees" is added, and the
  // one to the trees before "instances" is.
  Json& about = manifest["forest"];
  about["trees"] = forest.count;
  about["instances"] = instances.size();
  about["seed"] = forest.definition.seed;
  // A brace list becomes an object only when each element is a pair that starts with a string. Two
  // numbers therefore make the array [width, depth], while the files below make an object.
  about["area"] = {Units(ground.width), Units(ground.depth)};
  about["spacing"] = Units(ground.spacing);
  about["files"] = {{"include", kForestInclude}, {"scene", kForestScene}};
  // WriteForestFiles asks the same question before it writes the mesh, so the two conditions must
  // stay alike.
  if (HasForestGlb(forest)) about["files"]["mesh"] = kForestMesh;
  Json& trees = manifest["trees"] = Json::array();
  for (const GrownTree& tree : forest.trees) {
    Json json;
    json["tree"] = tree.k;
    json["name"] = Utf8(tree.params.name);
    json["random"] = tree.params.random;
    json["files"] = {{"scene", Utf8(tree.sceneFile)}, {"parameters", Utf8(tree.parameterFile)}};
    if (!tree.meshFile.empty()) json["files"]["mesh"] = Utf8(tree.meshFile);
    json["parameters"] = ParametersJson(tree.params);
    json["records"] = {{"branches", tree.scene.branches}, {"leaves", tree.scene.leaves}};
    Json low = Json::array(), high = Json::array();
    for (int axis = 0; axis < 3; ++axis) {
      low.push_back(Number(tree.scene.low[axis]));
      high.push_back(Number(tree.scene.high[axis]));
    }
    json["bounds"] = {{"min", low}, {"max", high}};
    trees.push_back(std::move(json));
  }
  Json& placed = manifest["instances"] = Json::array();
  for (const Instance& instance : instances) {
    Json json;
    json["tree"] = instance.tree;
    json["object"] = Utf8(forest.trees[static_cast<size_t>(instance.tree - 1)].params.name);
    // Positions stay in POV-Ray's axes, as in the scene file; the .glb negates z. A turn of 1234
    // is written as 123.4 degrees, and a scale of 950 as 0.95.
    json["position"] = {Units(instance.x), 0.0, Units(instance.z)};
    json["turn"] = static_cast<double>(instance.turn) / 10.0;
    json["scale"] = Units(instance.scale);
    placed.push_back(std::move(json));
  }
  return manifest.dump(1) + "\n";
}

Refusal WriteForestFiles(const fs::path& folder, const FoundForest& forest,
                         const PlacementRequest& request) {
  const long instances = InstanceCount(request, forest.count);
  // The median crown radius is the spacing that no few outliers decide.
  std::vector<int64_t> crowns;
  crowns.reserve(forest.trees.size());
  for (const GrownTree& tree : forest.trees) crowns.push_back(tree.scene.crownRadius);
  std::sort(crowns.begin(), crowns.end());
  // With an even count this takes the upper of the two middle radii: 900, 1000, 1100 and 5000 give
  // 1100. Without trees it is 0, as there is no element to read.
  const int64_t crown = crowns.empty() ? 0 : crowns[crowns.size() / 2];
  const Ground ground = DefaultGround(request, forest.count, crown);
  std::vector<Instance> placed;
  Refusal message = PlaceInstances(forest.definition.seed, forest.count, instances, ground, placed);
  if (message) return message;
  // The list is built before the loop starts, so all three texts exist before the first file is
  // replaced.
  for (const auto& [name, text] :
       {std::pair{kForestInclude, ForestIncludeText(forest)},
        std::pair{kForestScene, ForestSceneText(forest, ground, placed)},
        std::pair{kForestManifest, ForestManifestText(forest, ground, placed)}}) {
    message = WriteFile(folder / name, text);
    if (message) return message;
  }
  if (HasForestGlb(forest)) {
    ForestGlbLayout layout;
    layout.gpuInstancing = request.gpuInstancing;
    // A request of zero or fewer cells means the default number.
    layout.cells = request.cells > 0 ? request.cells : kDefaultCells;
    layout.sharedMaterials = request.sharedMaterials;
    // The cells divide this ground, so it must be the one the instances were placed on.
    layout.ground = ground;
    message = WriteForestGlb(folder, forest, placed, layout);
    if (message) return message;
  }
  // Reached only when every file was written; a refusal returns earlier and leaves the work folder
  // alone.
  RemoveWorkRootIfEmpty(folder);
  return std::nullopt;
}

}  // namespace sylvaxis::forest
