// A file written new in a folder of the caller's own: whatever already
// stands at its name, a file or a link planted there, is refused and left
// as it was, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "ending/durable_files.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

TEST(WriteNewFileSynced, WritesANewFileAndRefusesWhatStandsAtItsName) {
  const struct {
    const char* why;
    std::function<void()> plant;
    bool link;
  } cases[] = {
      {"a file", [] { WriteFile("new/tree.ini", "theirs"); }, false},
      {"a link to a file", [] { fs::create_symlink("../victim.txt", "new/tree.ini"); }, true},
      {"a link to nothing yet", [] { fs::create_symlink("../planted.txt", "new/tree.ini"); }, true},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    fs::create_directory("new");
    WriteFile("victim.txt", "precious");
    c.plant();
    EXPECT_EQ(WriteNewFileSynced("new/tree.ini", "random=1\r\n"), EEXIST) << c.why;
    EXPECT_EQ(ReadFile("victim.txt"), "precious") << c.why;
    EXPECT_FALSE(Exists("planted.txt")) << c.why << ": written through the link";
    EXPECT_EQ(fs::is_symlink("new/tree.ini"), c.link) << c.why;
    if (!c.link) {
      EXPECT_EQ(ReadFile("new/tree.ini"), "theirs") << c.why;
    }
  }
  ScratchDirectory scratch;
  ASSERT_EQ(WriteNewFileSynced("tree.ini", "random=1\r\n"), 0);
  EXPECT_EQ(ReadFile("tree.ini"), "random=1\r\n");
}

}  // namespace
}  // namespace sylvaxis
