// The forest's command line: an option's value as the next word or after
// "=", for every option alike.
#include "forest/forest_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sylvaxis::forest {
namespace {

ForestOptions Parsed(std::vector<std::string> words, std::string& message) {
  words.insert(words.begin(), "sylvaxis-forest");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  ForestOptions options;
  message = ParseForestOptions(static_cast<int>(argv.size()), argv.data(), options);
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

}  // namespace
}  // namespace sylvaxis::forest
