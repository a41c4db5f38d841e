// The calls a front end shows a parameter file by: the tables as JSON, the
// default file as --parameters writes it, the canonical file of a set of
// values with its refusal, a file read as a grow reads it, and the key a
// refusal's line is about.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "sylvaxis.h"

namespace {

using sylvaxis::testing::ScratchDirectory;

using Result = std::unique_ptr<sylvaxis_result, decltype(&sylvaxis_result_free)>;

nlohmann::json JsonOf(const sylvaxis_result* result) {
  return nlohmann::json::parse(sylvaxis_result_json(result));
}

std::string FirstFile(const sylvaxis_result* result) {
  const char* name = nullptr;
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (sylvaxis_result_file(result, 0, &name, &data, &length) != SYLVAXIS_OK) return "";
  return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(ParameterCalls, TablesAndTheDefaultFileAreTheProgramsOwn) {
  const auto keys = nlohmann::json::parse(sylvaxis_parameters_json());
  ASSERT_EQ(keys.size(), 14u);
  EXPECT_EQ(keys[0]["key"], "file");
  EXPECT_EQ(keys[2]["key"], "startlength");
  EXPECT_EQ(keys[2]["kind"], "real");
  EXPECT_EQ(keys[2]["default"], "0.35");
  EXPECT_EQ(keys[2]["max"], 2.0);
  const auto mesh = nlohmann::json::parse(sylvaxis_mesh_options_json());
  EXPECT_EQ(mesh["formats"][0], "glb");
  bool sides = false;
  for (const auto& row : mesh["options"]) {
    if (row["name"] == "sides")
      sides = row["kind"] == "whole" && row["min"] == 3 && row["max"] == 64;
  }
  EXPECT_TRUE(sides) << mesh.dump();
  size_t length = 0;
  const char* file = sylvaxis_default_parameter_file(&length);
  ScratchDirectory dir;
  const sylvaxis::testing::ProgramRun run = sylvaxis::testing::RunProgram("--parameters");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(std::string(file, length), run.out);
}

// The canonical file of values, or the refusal of one that cannot stand on
// its line, naming its key.
TEST(ParameterCalls, WritesTheCanonicalFileOrRefusesAValueOffItsLine) {
  struct Case {
    const char* what;
    std::vector<std::string> values;
    sylvaxis_status status;
    const char* refusedKey;
    const char* report;
  };
  const Case cases[] = {
      {"no values", {}, SYLVAXIS_OK, nullptr, ""},
      {"a seed",
       {"treedefl.inc", "Tree1", "0.35", "0.03", "1", "1.6", "1.3", "7"},
       SYLVAXIS_OK,
       nullptr,
       ""},
      {"a CR in the name",
       {"treedefl.inc", "Tree\r1"},
       SYLVAXIS_REFUSED,
       "name",
       "Error: name holds the control byte 13 (CR); a value is one line of the parameter file\n"},
      {"a Ctrl-Z in the file",
       {"tree\x1a.inc"},
       SYLVAXIS_REFUSED,
       "file",
       "Error: file holds the control byte 26 (Ctrl-Z); a value is one line of the parameter "
       "file\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    for (const std::string& value : c.values) {
      texts.push_back(value.data());
      lengths.push_back(value.size());
    }
    sylvaxis_result* made = nullptr;
    EXPECT_EQ(sylvaxis_write_parameters(texts.data(), lengths.data(), texts.size(), &made),
              c.status)
        << c.what;
    Result result(made, sylvaxis_result_free);
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(std::string(sylvaxis_result_report(made)), c.report) << c.what;
    const auto json = JsonOf(made);
    if (c.refusedKey != nullptr) {
      EXPECT_EQ(json["refusedKey"], c.refusedKey) << c.what;
      EXPECT_EQ(sylvaxis_result_file_count(made), 0u) << c.what;
    } else {
      ASSERT_EQ(sylvaxis_result_file_count(made), 1u) << c.what;
      const std::string file = FirstFile(made);
      EXPECT_NE(file.find(c.values.size() > 7 ? "random=7\r\n" : "random=301275\r\n"),
                std::string::npos)
          << c.what;
    }
  }
  const char* none = nullptr;
  sylvaxis_result* made = nullptr;
  EXPECT_EQ(sylvaxis_write_parameters(&none, nullptr, 1, &made), SYLVAXIS_INVALID_ARGUMENT);
  EXPECT_EQ(made, nullptr);
}

// A file read as a grow reads it: its values (bytes beyond ASCII as the
// characters of their codes), its line ends, its last line, its warnings
// and its refusal as the program gives them.
TEST(ParameterCalls, ReadsAFileAsAGrowReadsIt) {
  struct Case {
    const char* what;
    std::string bytes;
    sylvaxis_status status;
    const char* lineEnds;
    bool lastLineIsParameter;
    const char* name;  // the value of name= read
    const char* console;
  };
  const Case cases[] = {
      {"CR LF", "name=Oak\r\n#\r\n", SYLVAXIS_OK, "crlf", false, "Oak", ""},
      // One line, the file's last: never applied.
      {"LF alone", "name=Oak\n#\n", SYLVAXIS_OK, "lf", true, "Tree1", ""},
      {"a parameter last", "#\r\nname=Oak", SYLVAXIS_OK, "crlf", true, "Tree1", ""},
      {"a byte beyond ASCII", "name=\xe4\r\n#\r\n", SYLVAXIS_OK, "crlf", false, "\xc3\xa4", ""},
      // Refused at its first line's key, before its line end.
      {"an unknown key", "nokey=1\r\n#\r\n", SYLVAXIS_REFUSED, "none", false, "Tree1",
       "Unknown field in SYLVAXIS.INI\n"},
  };
  for (const Case& c : cases) {
    sylvaxis_grow_options options;
    sylvaxis_grow_options_init(&options);
    options.parameter_bytes = c.bytes.data();
    options.parameter_length = c.bytes.size();
    sylvaxis_result* made = nullptr;
    EXPECT_EQ(sylvaxis_read_parameters(&options, &made), c.status) << c.what;
    Result result(made, sylvaxis_result_free);
    ASSERT_NE(made, nullptr) << c.what;
    const auto reading = JsonOf(made)["reading"];
    EXPECT_EQ(reading["lineEnds"], c.lineEnds) << c.what;
    EXPECT_EQ(reading["lastLineIsParameter"], c.lastLineIsParameter) << c.what;
    EXPECT_EQ(reading["values"]["name"], c.name) << c.what;
    size_t length = 0;
    const char* text = sylvaxis_result_console(made, &length);
    const std::string console(text, length);
    EXPECT_NE(console.find(c.console), std::string::npos) << c.what << ": " << console;
    EXPECT_EQ(sylvaxis_result_file_count(made), 0u) << c.what;
  }
}

// Options that do not reach the end of the record's interface 1.0, or
// none at all: nothing is read and no result is made.
TEST(ParameterCalls, AReadingRefusesOptionsTooShort) {
  for (const size_t size : {size_t{0}, sizeof(size_t), offsetof(sylvaxis_grow_options, user)}) {
    sylvaxis_grow_options options;
    sylvaxis_grow_options_init(&options);
    options.size = size;
    sylvaxis_result* made = reinterpret_cast<sylvaxis_result*>(&made);
    EXPECT_EQ(sylvaxis_read_parameters(&options, &made), SYLVAXIS_INVALID_ARGUMENT) << size;
    EXPECT_EQ(made, nullptr) << size;
  }
  sylvaxis_result* made = reinterpret_cast<sylvaxis_result*>(&made);
  EXPECT_EQ(sylvaxis_read_parameters(nullptr, &made), SYLVAXIS_INVALID_ARGUMENT);
  EXPECT_EQ(made, nullptr);
}

TEST(ParameterCalls, TheKeyALineIsAbout) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"Error: startlength must be greater than stoplength", "startlength"},
      {"sylvaxis: random=\"abc\" is not a number", nullptr},
      {"Error: minangle is too large", "minangle"},
      {"no key here", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const char* key = sylvaxis_parameter_of_line(c.line);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr) << c.line;
    } else {
      ASSERT_NE(key, nullptr) << c.line;
      EXPECT_STREQ(key, c.key) << c.line;
    }
  }
  EXPECT_EQ(sylvaxis_parameter_of_line(nullptr), nullptr);
}

}  // namespace
