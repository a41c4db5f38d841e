#include "growth/tree_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ending/exit_codes.h"
#include "ending/program.h"
#include "support/indexed_png.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScratchDirectory;

const fs::path kGolden = fs::path(SYLVAXIS_TEST_DATA) / "golden" / "default";

// A folder of the scratch directory, open for a run to make its files in.
class Folder {
 public:
  explicit Folder(const std::string& name) : path_(fs::absolute(name)) {
    fs::create_directory(path_);
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~Folder() { close(fd_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  bool Empty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
  int fd_;
};

// A request whose console lines are kept in `lines`.
TreeRunRequest RequestInto(const Folder& folder, int threads, std::vector<std::string>& lines) {
  TreeRunRequest request;
  request.folder = folder.fd();
  request.threads = threads;
  request.console = [&lines](std::string_view line) { lines.emplace_back(line); };
  return request;
}

class TreeRun : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { threads = GetParam(); }
  ScratchDirectory scratch;
  testing::HangWatchdog watchdog{"RunTree"};
  int threads = 1;
};

// One process, one run after another: a parameter file refused, a scene
// that cannot be created, then the default tree, each in a folder of its
// own. Nothing of the earlier runs reaches the later ones, and the default
// tree's files are the program's, byte for byte.
TEST_P(TreeRun, RunsTreeAfterTreeInOneProcess) {
  std::vector<std::string> lines;
  Folder refused("refused");
  TreeRunRequest request = RequestInto(refused, threads, lines);
  request.parameterBytes = "nonsense=1\r\n;\r\n";
  TreeRunOutcome outcome = RunTree(request);
  EXPECT_EQ(outcome.fault.code, kExitMessage);
  ASSERT_EQ(outcome.fault.lines.size(), 4u);
  EXPECT_EQ(outcome.fault.lines[1], "Unknown field in SYLVAXIS.INI");
  EXPECT_EQ(outcome.fault.lines[2], "nonsense");
  EXPECT_TRUE(refused.Empty()) << "a refused run makes no file";
  EXPECT_EQ(lines.front(), kProgramTitle);

  lines.clear();
  Folder broken("broken");
  request = RequestInto(broken, threads, lines);
  request.parameterBytes = "file=missing/x.inc\r\n;\r\n";
  outcome = RunTree(request);
  EXPECT_EQ(outcome.fault.code, kErrorPathNotFound);
  EXPECT_EQ(outcome.fault.place.offset, place::kCreateScene.offset);
  ASSERT_NE(FileOf(outcome.fault), nullptr);
  EXPECT_STREQ(FileOf(outcome.fault), "missing/x.inc");
  EXPECT_EQ(outcome.sceneName, "missing/x.inc");
  EXPECT_GT(outcome.counts.branches, 0);
  EXPECT_TRUE(outcome.closingLine.empty());
  EXPECT_TRUE(fs::exists(broken.path() / BranchPartFile)) << "the part files are where it was told";

  lines.clear();
  Folder good("good");
  request = RequestInto(good, threads, lines);
  request.drawViews = true;
  outcome = RunTree(request);
  ASSERT_EQ(outcome.fault.code, 0);
  for (const char* name : {"temp1.$$$", "temp2.$$$"}) {
    EXPECT_TRUE(ReadFile(good.path() / name) == ReadFile(kGolden / name)) << name;
  }
  // The scene's first line carries the credit, which the golden file leaves
  // out.
  const auto afterFirstLine = [](const std::string& text) { return text.substr(text.find('\n')); };
  const std::string scene = ReadFile(good.path() / "treedefl.inc");
  EXPECT_EQ(scene.rfind(std::string("// Created with ") + kProgramTitle, 0), 0u);
  EXPECT_TRUE(afterFirstLine(scene) == afterFirstLine(ReadFile(kGolden / "treedefl.inc")));
  EXPECT_EQ(outcome.sceneName, "treedefl.inc");
  EXPECT_EQ(lines.back(), outcome.closingLine);
  EXPECT_EQ(outcome.closingLine.rfind("sylvaxis: wrote treedefl.inc: ", 0), 0u);
  const auto preview = testing::ReadIndexedPng((kGolden / "preview.png").string());
  ASSERT_TRUE(preview.has_value());
  ASSERT_EQ(preview->pixels.size(), sizeof outcome.frame.pixels);
  EXPECT_EQ(std::memcmp(preview->pixels.data(), outcome.frame.pixels, preview->pixels.size()), 0);
  // The current folder got nothing: every file went where the requests said.
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}

// Two trees at once, on two threads of one process, each in its own folder:
// each gets the program's files, as if it were alone.
TEST_P(TreeRun, TwoTreesAtOnceEachGetTheirOwnFiles) {
  Folder first("first"), second("second");
  std::vector<std::string> firstLines, secondLines;
  TreeRunOutcome firstOutcome, secondOutcome;
  std::thread other([&] { secondOutcome = RunTree(RequestInto(second, threads, secondLines)); });
  firstOutcome = RunTree(RequestInto(first, threads, firstLines));
  other.join();
  for (const TreeRunOutcome* outcome : {&firstOutcome, &secondOutcome}) {
    EXPECT_EQ(outcome->fault.code, 0);
  }
  EXPECT_EQ(firstLines, secondLines);
  for (const Folder* folder : {&first, &second}) {
    for (const char* name : {"temp1.$$$", "temp2.$$$"}) {
      EXPECT_TRUE(ReadFile(folder->path() / name) == ReadFile(kGolden / name)) << name;
    }
    EXPECT_TRUE(ReadFile(folder->path() / "treedefl.inc") ==
                ReadFile(first.path() / "treedefl.inc"));
  }
}

// A caller's progress that answers false ends the run as a break, at the
// record it was told of.
TEST_P(TreeRun, AProgressThatAnswersFalseCancels) {
  std::vector<std::string> lines;
  Folder folder("cancelled");
  TreeRunRequest request = RequestInto(folder, threads, lines);
  long long told = 0;
  request.progressEvery = 100;
  request.progress = [&told](long long records) {
    told = records;
    return records < 300;
  };
  const TreeRunOutcome outcome = RunTree(request);
  EXPECT_EQ(outcome.fault.code, kExitBreak);
  EXPECT_EQ(told, 300);
  EXPECT_EQ(outcome.counts.branches + outcome.counts.leaves, 300);
  EXPECT_TRUE(outcome.closingLine.empty());
}

// A run gives its folder back when it ends, by a fault or not: the next run
// in the same folder, in the same process, neither waits for it nor finds
// its files in the way.
TEST_P(TreeRun, TheNextRunInTheSameFolderDoesNotWait) {
  std::vector<std::string> lines;
  Folder folder("again");
  TreeRunRequest request = RequestInto(folder, threads, lines);
  request.parameterBytes = "file=missing/x.inc\r\n;\r\n";
  ASSERT_EQ(RunTree(request).fault.code, kErrorPathNotFound);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    lines.clear();
    ASSERT_EQ(RunTree(RequestInto(folder, threads, lines)).fault.code, 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kFolderBusyLine), 0);
    EXPECT_TRUE(ReadFile(folder.path() / BranchPartFile) == ReadFile(kGolden / BranchPartFile));
  }
}

// A progress with no interval is never called: the run completes.
TEST_P(TreeRun, AProgressWithNoIntervalIsNeverCalled) {
  std::vector<std::string> lines;
  Folder folder("unasked");
  TreeRunRequest request = RequestInto(folder, threads, lines);
  long long calls = 0;
  request.progress = [&calls](long long) { return ++calls, false; };
  EXPECT_EQ(RunTree(request).fault.code, 0);
  EXPECT_EQ(calls, 0);
}

// Links at the output names in the run's folder are treated there, as a
// program treats them in its own: a link at a part file's name is replaced,
// the file it leads to untouched; the scene is written through a link at its
// name, which stays. The same names in the current folder are not the run's
// and stay as they are.
TEST_P(TreeRun, LinksAtItsNamesAreTreatedInItsOwnFolder) {
  std::vector<std::string> lines;
  Folder folder("linked");
  const fs::path here = scratch.path();
  testing::WriteFile(folder.path() / "kept.txt", "kept\n");
  testing::WriteFile(here / "kept.txt", "kept here\n");
  for (const fs::path& at : {folder.path(), here})
    fs::create_symlink("kept.txt", at / BranchPartFile);
  fs::create_symlink("tree.inc", folder.path() / "treedefl.inc");
  fs::create_symlink("other.inc", here / "treedefl.inc");
  const TreeRunOutcome outcome = RunTree(RequestInto(folder, threads, lines));
  ASSERT_EQ(outcome.fault.code, 0);
  EXPECT_FALSE(fs::is_symlink(folder.path() / BranchPartFile));
  EXPECT_TRUE(ReadFile(folder.path() / BranchPartFile) == ReadFile(kGolden / BranchPartFile));
  EXPECT_EQ(ReadFile(folder.path() / "kept.txt"), "kept\n");
  EXPECT_TRUE(fs::is_symlink(folder.path() / "treedefl.inc"));
  const std::string scene = ReadFile(folder.path() / "tree.inc");
  EXPECT_NE(scene.find("// End of Tree File"), std::string::npos);
  for (const char* name : {BranchPartFile, "treedefl.inc"}) {
    EXPECT_TRUE(fs::is_symlink(here / name)) << name;
  }
  for (const char* name : {"tree.inc", "other.inc"}) EXPECT_FALSE(fs::exists(here / name)) << name;
  EXPECT_EQ(ReadFile(here / "kept.txt"), "kept here\n");
  // The scene's temporary name is gone with the run.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", BranchPartFile, LeafPartFile, "tree.inc",
                                             "treedefl.inc"}));
}

// A scene named as one of the part files of the run's folder is refused, as
// a program refuses one in its own: the scene would be written over the
// file it is copied from.
TEST_P(TreeRun, ASceneNamedAsAPartFileOfItsFolderIsRefused) {
  for (const char* part : {BranchPartFile, LeafPartFile}) {
    SCOPED_TRACE(part);
    std::vector<std::string> lines;
    Folder folder(std::string("over") + part);
    TreeRunRequest request = RequestInto(folder, threads, lines);
    request.parameterBytes = std::string("file=") + part + "\r\n;\r\n";
    const TreeRunOutcome outcome = RunTree(request);
    EXPECT_EQ(outcome.fault.code, kExitMessage);
    EXPECT_EQ(MessageLinesOf(outcome.fault),
              std::vector<std::string>{std::string("Error: file names the part file ") + part +
                                       ": the scene would be written over it"});
  }
}

// The run sets its own floating-point mode on the calling thread, which
// goes on computing with its own once the run is over, whether the run
// completed or was refused.
TEST_P(TreeRun, GivesTheCallersFloatingPointModeBack) {
  std::vector<std::string> lines;
  Folder folder("mode");
  const struct {
    const char* what;
    const char* bytes;
  } kRuns[] = {{"complete", nullptr}, {"refused", "nonsense=1\r\n;\r\n"}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    TreeRunRequest request = RequestInto(folder, threads, lines);
    if (run.bytes != nullptr) request.parameterBytes = run.bytes;
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    const int expectedCode = run.bytes == nullptr ? 0 : kExitMessage;
    EXPECT_EQ(RunTree(request).fault.code, expectedCode);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD) << "after RunTree";
    EXPECT_EQ(ReadTreeParameters(request).fault.code, expectedCode);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD) << "after ReadTreeParameters";
    std::fesetround(FE_TONEAREST);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, TreeRun, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& threadCount) {
                           return std::to_string(threadCount.param) + "Threads";
                         });

// Reading a parameter file as the Studio does: the values as written, and a
// refusal as the fault a run raises.
TEST(ReadTreeParameters, GivesTheReadingOrTheRefusal) {
  TreeRunRequest request;
  request.parameterBytes = "branches=4\r\n;\r\n";
  ParameterFileRead read = ReadTreeParameters(request);
  EXPECT_EQ(read.fault.code, 0);
  EXPECT_EQ(read.params.branches, 4);
  EXPECT_TRUE(read.reading.sawLineEnd);
  request.parameterBytes.reset();
  request.parameterPath = "/nonexistent/sylvaxis.ini";
  read = ReadTreeParameters(request);
  EXPECT_EQ(read.fault.code, kExitMessage);
  EXPECT_EQ(read.fault.lines,
            std::vector<std::string>{"I cannot find the ini file /nonexistent/sylvaxis.ini"});
}

}  // namespace
}  // namespace sylvaxis
