#include "params/parameter_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "numbers/extended.h"
#include "params/number_text.h"
#include "params/tree_parameters.h"

namespace sylvaxis {
namespace {

Real48 Stored(const char* text) {
  return StoreReal48(RealFromText(text));
}

// Each check's message, "KEY must be LIMIT", is what the reference says of
// KEY: a record that breaks one check at a time names a limit the reference
// lists for the key the message names.
TEST(ParameterReference, TheLimitsAreTheChecksOwnWords) {
  SetArithmeticMode();
  struct Case {
    const char* what;
    void (*breakIt)(TreeParameters& p);
  };
  const Case cases[] = {
      {"startlength below stoplength", [](TreeParameters& p) { p.startlength = Stored("0.01"); }},
      {"maxfactor below minfactor", [](TreeParameters& p) { p.maxfactor = Stored("1.2"); }},
      {"maxfactor at 1",
       [](TreeParameters& p) {
         p.maxfactor = Stored("1");
         p.minfactor = Stored("0.5");
       }},
      {"minfactor at 1", [](TreeParameters& p) { p.minfactor = Stored("1"); }},
      {"no branches", [](TreeParameters& p) { p.branches = 0; }},
      {"minangle above maxangle", [](TreeParameters& p) { p.minangle = Stored("95"); }},
      {"startlength 0",
       [](TreeParameters& p) {
         p.startlength = Stored("0");
         p.stoplength = Stored("-1");
       }},
      {"thickness 0", [](TreeParameters& p) { p.thickness = Stored("0"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeParameters params;
    SetDefaults(params);
    c.breakIt(params);
    const char* failed = FirstFailedCheck(params);
    ASSERT_NE(failed, nullptr);
    const std::string message = failed;
    // "K must be L" lists L; "K must not be V" lists "not V".
    const size_t must = message.find(" must ");
    ASSERT_NE(must, std::string::npos) << message;
    const std::string key = message.substr(0, must);
    std::string limit = message.substr(must + 6);
    if (limit.starts_with("be ")) limit.erase(0, 3);
    if (limit.starts_with("not be ")) limit.erase(4, 3);
    const ParameterInfo* info = FindParameter(key);
    ASSERT_NE(info, nullptr) << message;
    EXPECT_NE(info->limits.find(limit), std::string_view::npos)
        << key << ": \"" << info->limits << "\" does not say \"" << limit << "\"";
  }
}

TEST(ParameterReference, TheFileHasEveryKeyInOrderAndEndsWithAComment) {
  const std::string text = DefaultParameterFileText();
  size_t at = 0;
  for (const ParameterInfo& info : ParameterReference()) {
    const std::string line =
        "\r\n" + std::string(info.key) + "=" + std::string(info.defaultText) + "\r\n";
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << info.key;
    // The line above says what the key does.
    const std::string comment = "# " + std::string(info.key) + ": " + std::string(info.meaning);
    EXPECT_EQ(text.rfind(comment, found), text.rfind("\r\n#", found) + 2) << info.key;
    at = found + 1;
  }
  EXPECT_TRUE(text.ends_with("keep this comment last.\r\n"));
  // Every line ends with CR LF, and no bare LF stands anywhere.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at byte " << i;
    }
  }
}

// The README's table is the reference, row for row.
// A value is one line of the file: one holding a control byte would add
// lines (CR, LF), end the file (Ctrl-Z) or read otherwise than it shows, so
// the writer gives no file for it; any other byte is written as it stands.
TEST(ParameterReference, TheFileRefusesAValueThatCannotStandOnOneLine) {
  struct Case {
    const char* what;
    size_t key;
    std::string value;
    bool written;
  };
  const Case cases[] = {
      {"CR LF and another key", 2, "0.35\r\nfile=~/.profile", false},
      {"a lone LF", 0, "tree.inc\nbranches=9", false},
      {"a lone CR", 1, "Oak\r", false},
      {"Ctrl-Z", 13, "pigment { color Green }\x1a", false},
      {"a TAB", 12, "pigment {\tcolor Brown }", false},
      {"a NUL", 1, std::string("Oak\0Ash", 7), false},
      {"DEL", 1, "Oak\x7f", false},
      {"Latin-1, backslash, quote, ampersand, percent", 1, "Eiche\xfc \\ \" & 50%", true},
      {"blanks around", 1, " Oak ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> values(ParameterReference().size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = ParameterReference()[i].defaultText;
    values[c.key] = c.value;
    const std::optional<std::string> text = ParameterFileText(values);
    if (!c.written) {
      EXPECT_FALSE(text.has_value());
      EXPECT_EQ(ValueOffItsLine(values), c.key);
      continue;
    }
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(ValueOffItsLine(values), std::nullopt);
    const std::string line =
        "\r\n" + std::string(ParameterReference()[c.key].key) + "=" + c.value + "\r\n";
    EXPECT_NE(text->find(line), std::string::npos);
  }
}

TEST(ParameterReference, TheReadmeTableIsTheReference) {
  std::ifstream readme(std::string(SYLVAXIS_TEST_DATA) + "/../README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(readme, line)) {
    if (line.starts_with("| `")) rows.push_back(line);
  }
  size_t next = 0;
  for (const ParameterInfo& info : ParameterReference()) {
    std::ostringstream row;
    row << "| `" << info.key << "` | `" << info.defaultText << "` | " << info.meaning << " | "
        << (info.limits.empty() ? "" : info.limits) << " |";
    bool found = false;
    for (; next < rows.size() && !found; ++next) found = rows[next] == row.str();
    EXPECT_TRUE(found) << "the README lacks, in this order, the row\n" << row.str();
  }
}

}  // namespace
}  // namespace sylvaxis
