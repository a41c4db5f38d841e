// The forest's command line: an option's value as the next word or after
// "=", for every option alike.
#include "forest/forest_options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mesh/mesh_options.h"
#include "support/test_support.h"

namespace sylvaxis::forest {
namespace {

// What a refusal says, or "" for none.
std::string Said(const Refusal& refusal) {
  return refusal ? LineOf(*refusal) : "";
}

ForestOptions Parsed(std::vector<std::string> words, std::string& message) {
  words.insert(words.begin(), "sylvaxis-forest");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  ForestOptions options;
  message = Said(ParseForestOptions(static_cast<int>(argv.size()), argv.data(), options));
  return options;
}

TEST(ForestOptions, AValueIsTheNextWordOrFollowsTheEqualsSign) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> meshOptions;
    std::string out;
  } cases[] = {
      {{"--mesh-option=--leaf=card"}, {"--leaf=card"}, "forest"},
      // As --help writes it: the option of sylvaxis-mesh is the next word,
      // "=" and all.
      {{"--mesh-option", "--leaf=card"}, {"--leaf=card"}, "forest"},
      {{"--mesh-option", "--wind", "--mesh-option=--sides=5"}, {"--wind", "--sides=5"}, "forest"},
      {{"--out", "--out=x"}, {}, "--out=x"},
      {{"--out=a=b"}, {}, "a=b"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"p.ini", "4", "--mesh", "glb"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string message;
    const ForestOptions options = Parsed(words, message);
    EXPECT_EQ(message, "") << c.words[0];
    EXPECT_EQ(options.meshOptions, c.meshOptions) << c.words[0];
    EXPECT_EQ(options.out, c.out) << c.words[0];
  }
  // The option of sylvaxis-mesh itself stays one word.
  std::string message;
  Parsed({"p.ini", "4", "--mesh", "glb", "--mesh-option", "--sides", "5"}, message);
  EXPECT_EQ(message, "--mesh-option --sides needs its value in the same word (--sides=...)");
}

// Every option of sylvaxis-mesh's table is either taken for the trees, as
// the word given, or refused by its name; the refusal of a word that is no
// option, and --help, name each one taken.
TEST(MeshOptionWord, TakesEveryOptionOfTheMeshToolButThoseThatMoveOrPackTheTrees) {
  const testing::ScratchDirectory scratch;
  testing::WriteFile("image.png", "");
  const std::string image = (scratch.path() / "image.png").string();
  std::string normal;
  // The names in the refusal of a word that is no option.
  std::string list = Said(MeshOptionWord("--tint=red", normal));
  list = list.substr(list.find('(') + 1, list.find(')') - list.find('(') - 1);
  list.replace(list.rfind(" or "), 4, ", ");
  std::set<std::string> named, taken, refused;
  for (size_t at = 0; at <= list.size(); at = list.find(", ", at) + 2) {
    named.insert(list.substr(at, list.find(", ", at) - at));
    if (list.find(", ", at) == std::string::npos) break;
  }
  for (const mesh::MeshOptionInfo& row : mesh::kMeshOptions) {
    const std::string name = "--" + std::string(row.name);
    const std::string word = row.kind == mesh::MeshOptionKind::kFlag   ? name
                             : row.kind == mesh::MeshOptionKind::kFile ? name + "=" + image
                                                                       : name + "=2";
    normal.clear();
    const std::string message = Said(MeshOptionWord(word, normal));
    if (message.empty()) {
      EXPECT_EQ(normal, word);
      taken.insert(name);
    } else {
      EXPECT_EQ(message.rfind("--mesh-option " + name + " is not for a forest's trees: ", 0), 0u)
          << message;
      refused.insert(name);
    }
  }
  EXPECT_EQ(named, taken);
  // --help names each one taken too.
  const std::string help = ForestHelp();
  for (const std::string& name : taken) {
    EXPECT_TRUE(help.find(" " + name + ",") != std::string::npos ||
                help.find(" " + name + ".") != std::string::npos)
        << name << " is not in --help";
  }
  EXPECT_EQ(refused, (std::set<std::string>{"--compress", "--height", "--scale", "--up"}));
}

}  // namespace
}  // namespace sylvaxis::forest
