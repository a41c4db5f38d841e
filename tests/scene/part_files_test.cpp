#include "scene/part_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "numbers/extended.h"
#include "scene/text_files.h"
#include "support/scene_text.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::WriteFile;

class PartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SetArithmeticMode();
    SetDefaults(params);
  }
  // One tiny run of the output side: two records each, then the scene.
  std::string Assemble() {
    OpenPartFiles(*parts, console, params);
    AppendBranchRecord(*parts, "B1");
    AppendLeafRecord(*parts, "L1");
    AppendBranchRecord(*parts, "B2");
    AppendLeafRecord(*parts, "L2");
    ClosePartFiles(*parts, params);
    AssembleScene(*parts, params.file, params);
    return ReadFile(params.file);
  }
  ScratchDirectory scratch;
  TreeParameters params;
  // The run's part files (the fixture's name hides the record's).
  const std::unique_ptr<sylvaxis::PartFiles> parts = std::make_unique<sylvaxis::PartFiles>();
  Console console;
};

// Spelled out byte for byte: the other tests build their scenes from the
// layout's constants, which this holds to the file sylvaxis must write.
TEST_F(PartFiles, LayoutOfTheThreeFiles) {
  std::string scene = Assemble();
  const std::string branches =
      "#declare Tree1Branches =\r\nunion {\r\nB1\r\nB2\r\n"
      "pigment { color Brown }\r\n}\r\n";
  const std::string leaves =
      "#declare Tree1Leaves =\r\nunion {\r\nL1\r\nL2\r\n"
      "pigment { color Green }\r\n}\r\n";
  EXPECT_EQ(ReadFile(BranchPartFile), branches);
  EXPECT_EQ(ReadFile(LeafPartFile), leaves);
  EXPECT_EQ(scene,
            "// Created with Sylvaxis V1.0 - 3d Tree Generator. (c) 2026 the Sylvaxis authors\r\n" +
                branches + leaves +
                "#declare Tree1= \r\nunion {\r\n object { Tree1Branches }\r\n"
                " object { Tree1Leaves }\r\n}\r\n// End of Tree File\r\n");
  EXPECT_EQ(parts->counts.branches, 2);
  EXPECT_EQ(parts->counts.leaves, 2);
}

TEST_F(PartFiles, EmptyNameAndTextures) {
  params.name = "";
  params.branchtexture = "";
  params.leaftexture = "";
  std::string scene = Assemble();
  // The texture has a line of its own even with nothing to put there, so a blank line stands
  // between the last record and the closing brace.
  EXPECT_EQ(ReadFile(BranchPartFile), "#declare Branches =\r\nunion {\r\nB1\r\nB2\r\n\r\n}\r\n");
  EXPECT_NE(scene.find("\r\n#declare Leaves =\r\n"), std::string::npos);
  EXPECT_NE(scene.find("\r\n#declare = \r\nunion {\r\n object { Branches }\r\n"),
            std::string::npos);
}

// A CR or a Ctrl-Z inside a text the part files hold is read back as the
// line copy reads it, a line end or the file's end, not copied as it stands.
// The parameter file cannot give such a text; the record can.
TEST_F(PartFiles, ATextWithACrOrACtrlZIsCopiedLineByLine) {
  struct Case {
    const char* what;
    const char* name;
    const char* branchesInScene;  // the branch part file as the scene holds it
  };
  const Case cases[] = {
      {"a CR in the name", "Tr\ree", "#declare Tr\r\nee"},
      {"a Ctrl-Z in the name",
       "Tr\x1A"
       "ee",
       "#declare Tr\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    params.name = c.name;
    const std::string scene = Assemble();
    const std::string header = testing::GeneratorLine() + "\r\n";
    ASSERT_TRUE(scene.starts_with(header));
    EXPECT_TRUE(scene.substr(header.size()).starts_with(c.branchesInScene))
        << scene.substr(header.size(), 40);
    EXPECT_NE(ReadFile(BranchPartFile).substr(0, 20), scene.substr(header.size(), 20));
  }
}

TEST_F(PartFiles, LongLinesAreWrittenAndCopiedWhole) {
  params.name = std::string(300, 'N');
  std::string scene = Assemble();
  const std::string header = "#declare " + params.name + "Branches =\r\n";
  EXPECT_EQ(ReadFile(BranchPartFile).substr(0, header.size()), header);
  EXPECT_NE(scene.find("\r\n" + header), std::string::npos);
  EXPECT_NE(scene.find(" object { " + params.name + "Leaves }\r\n"), std::string::npos);
}

TEST_F(PartFiles, OlderLongerFilesAreReplacedCompletely) {
  WriteFile(BranchPartFile, std::string(100000, 'x'));
  // The filler must be a character the new text does not contain: x will do for the branch part
  // file, but the scene's first line has one in Sylvaxis.
  WriteFile(params.file, std::string(300000, '~'));
  std::string scene = Assemble();
  EXPECT_EQ(scene.find('~'), std::string::npos);
  EXPECT_EQ(ReadFile(BranchPartFile).find('x'), std::string::npos);
}

TEST_F(PartFiles, ALinkAtAPartFileNameIsReplacedNotFollowed) {
  WriteFile("precious", "keep me");
  // A plain open for writing would go through the link and overwrite precious.
  ASSERT_EQ(symlink("precious", BranchPartFile), 0);
  Assemble();
  EXPECT_EQ(ReadFile("precious"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(BranchPartFile));
  EXPECT_EQ(ReadFile(BranchPartFile).substr(0, 8), "#declare");
}

// The scene a run must leave: its comment line, both part files as they
// stand on disk, and the tail.
std::string SceneOf(const TreeParameters& params) {
  return testing::GeneratorLine() + "\r\n" + ReadFile(BranchPartFile) + ReadFile(LeafPartFile) +
         testing::SceneTail(params.name);
}

// Hidden names are listed too, since directory_iterator skips just the dot and dot-dot entries, so
// a temporary file left behind shows up.
std::set<std::string> FolderNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The scene grows with the tree under no name and replaces whatever stands
// at its name only once it is whole: the other names of an older scene keep
// its bytes, a link keeps standing and the file it points at is replaced,
// and nothing else is left in the folder.
TEST_F(PartFiles, TheWholeSceneReplacesWhatStandsAtItsName) {
  struct Case {
    const char* what;
    std::function<void()> before;
    std::function<void()> after;
  };
  const std::string file = params.file;
  const Case cases[] = {
      {"nothing", [] {}, [] {}},
      {"an older, longer scene", [&] { WriteFile(file, std::string(300000, '~')); }, [] {}},
      // A link the user named stays, and the file it points at is replaced
      // beside itself: a second name of that file keeps the older bytes.
      {"a link to an older scene",
       [&] {
         WriteFile("target", "older scene");
         ASSERT_EQ(link("target", "other name"), 0);
         ASSERT_EQ(symlink("target", file.c_str()), 0);
       },
       [&] {
         EXPECT_TRUE(std::filesystem::is_symlink(file));
         EXPECT_EQ(ReadFile("target"), SceneOf(params));
         EXPECT_EQ(ReadFile("other name"), "older scene");
       }},
      {"a chain of links, one of them relative to its own folder",
       [&] {
         std::filesystem::create_directory("dir");
         WriteFile("dir/target", "older scene");
         ASSERT_EQ(symlink("target", "dir/link"), 0);
         ASSERT_EQ(symlink("dir/link", file.c_str()), 0);
       },
       [&] {
         EXPECT_TRUE(std::filesystem::is_symlink(file));
         EXPECT_TRUE(std::filesystem::is_symlink("dir/link"));
         EXPECT_EQ(ReadFile("dir/target"), SceneOf(params));
         EXPECT_EQ(std::filesystem::directory_entry("dir/target").is_regular_file(), true);
       }},
      {"a link to a file not made yet", [&] { ASSERT_EQ(symlink("target", file.c_str()), 0); },
       [&] {
         EXPECT_TRUE(std::filesystem::is_symlink(file));
         EXPECT_EQ(ReadFile("target"), SceneOf(params));
       }},
      {"an older scene with a second name",
       [&] {
         WriteFile(file, "older scene");
         ASSERT_EQ(link(file.c_str(), "target"), 0);
       },
       [&] { EXPECT_EQ(ReadFile("target"), "older scene"); }},
      {"an older scene only its owner may read or write",
       [&] {
         WriteFile(file, "older scene");
         ASSERT_EQ(chmod(file.c_str(), 0600), 0);
       },
       [&] {
         struct stat status;
         ASSERT_EQ(stat(file.c_str(), &status), 0);
         EXPECT_EQ(status.st_mode & 0777, 0600u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory own;
    c.before();
    const std::string scene = Assemble();
    EXPECT_EQ(scene, SceneOf(params));
    c.after();
    std::set<std::string> expected = {BranchPartFile, LeafPartFile, file};
    for (const char* other : {"target", "other name", "dir"}) {
      if (std::filesystem::exists(other)) expected.insert(other);
    }
    EXPECT_EQ(FolderNames(), expected);
  }
}

// What the assembly reads decides the scene, whatever was written while the
// tree grew.
TEST_F(PartFiles, TheSceneHoldsThePartFilesAsTheAssemblyReadsThem) {
  struct Case {
    const char* what;
    const char* sceneName;
    std::function<void()> beforeAssembly;
    std::function<std::string()> scene;
  };
  const std::string opening = testing::GeneratorLine() + "\r\n";
  const std::string tail = testing::SceneTail();
  const Case cases[] = {
      {"the branch part file rewritten after it is closed", "treedefl.inc",
       [] { WriteFile(BranchPartFile, "#declare Other\r\n"); },
       [&] { return opening + "#declare Other\r\n" + ReadFile(LeafPartFile) + tail; }},
      // Written over while it is read, the branch part file gives nothing.
      {"the scene named as the branch part file", BranchPartFile, [] {},
       [&] { return opening + ReadFile(LeafPartFile) + tail; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory own;
    params.file = c.sceneName;
    OpenPartFiles(*parts, console, params);
    AppendBranchRecord(*parts, "B1");
    AppendLeafRecord(*parts, "L1");
    ClosePartFiles(*parts, params);
    c.beforeAssembly();
    AssembleScene(*parts, params.file, params);
    EXPECT_EQ(ReadFile(params.file), c.scene());
    EXPECT_EQ(FolderNames().count(".treedefl.inc.sylvaxis." + std::to_string(getpid())), 0u);
  }
}

// Copies a part file's bytes into a scene file the way the assembly does.
std::string CopyOf(const std::string& bytes) {
  WriteFile("in.txt", bytes);
  auto in = std::make_unique<InputFile>();
  auto out = std::make_unique<OutputFile>();
  OpenInputFile(*in, "in.txt",
                {place::kOpenBranchPart, place::kReadBranchPart, place::kClosePartRead});
  CreateOutputFile(*out, "out.txt", LinkPolicy::kFollow,
                   {place::kCreateScene, place::kWriteScene, place::kCloseScene});
  CopyLines(*in, *out);
  // Both files are closed before the copy is read back, so no part of it can still be waiting in a
  // buffer.
  CloseInputFile(*in);
  CloseOutputFile(*out);
  return ReadFile("out.txt");
}

TEST_F(PartFiles, LineCopyRules) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  const std::string huge(200000, 'h');  // spans several read buffers
  // A Ctrl-Z after b leaves an unfinished line, which gets its CR LF like a last line without an
  // end. At a line start there is nothing to finish, so no empty line is added.
  const Case cases[] = {
      {"empty file", "", ""},
      {"CR LF lines", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"a last line without its end gets one", "a\r\nb", "a\r\nb\r\n"},
      {"a lone CR ends a line too", "a\rb\r\n", "a\r\nb\r\n"},
      {"a lone LF is an ordinary character", "a\nb\r\n", "a\nb\r\n"},
      {"Ctrl-Z ends the file",
       "a\r\nb\x1a"
       "c\r\nd\r\n",
       "a\r\nb\r\n"},
      {"Ctrl-Z at a line start",
       "a\r\n\x1a"
       "b\r\n",
       "a\r\n"},
      {"empty lines are kept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
      {"a long line is copied whole", huge + "\r\nend\r\n", huge + "\r\nend\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyOf(c.in), c.out) << c.why;
}

TEST_F(PartFiles, ACrLfSplitAcrossReadBuffersIsOneLineEnd) {
  // The CR becomes the last byte of the first full buffer and the LF the first of the next. A copy
  // that forgot the CR between reads would pass the LF on as an ordinary character and put out CR
  // LF LF.
  std::string line(kFileBufferSize - 1, 'a');
  EXPECT_EQ(CopyOf(line + "\r\nb\r\n"), line + "\r\nb\r\n");
}

TEST_F(PartFiles, EmptySceneNameWritesTheStandardOutput) {
  params.file = "";
  OpenPartFiles(*parts, console, params);
  ClosePartFiles(*parts, params);
  ::testing::internal::CaptureStdout();
  AssembleScene(*parts, params.file, params);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 16), "// Created with ");
  EXPECT_EQ(out.substr(out.size() - 21), "// End of Tree File\r\n");
}

}  // namespace
}  // namespace sylvaxis
