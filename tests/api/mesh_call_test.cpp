// sylvaxis_mesh, called in this process: the same bytes as sylvaxis-mesh,
// in memory or in a folder, a refusal as the program words it and then a
// good conversion, a cancel, two conversions at once, and the arguments it
// refuses without doing anything.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/result_files.h"
#include "support/temporary_folder.h"
#include "support/test_support.h"
#include "sylvaxis.h"

namespace {

using sylvaxis::testing::FilesOf;
using sylvaxis::testing::ReadFile;
using sylvaxis::testing::ScratchDirectory;

// The golden scene serves the program and the library alike. It lives as long as the process, so
// options may keep its c_str().
const std::string kScene = std::string(SYLVAXIS_TEST_DATA) + "/golden/default/treedefl.inc";

// sylvaxis-mesh's own files for the same command line, run in `folder`.
std::string ProgramMesh(const std::filesystem::path& folder, const std::string& options,
                        const std::string& out) {
  // The program runs in a shell of its own, so the cd leaves the test's current folder alone.
  // `timeout` ends a program that hangs with a status other than 0, which the check below reports
  // together with the command.
  const std::string command = "cd '" + folder.string() + "' && timeout 20 " SYLVAXIS_MESH_EXE " " +
                              options + " '" + kScene + "' " + out + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadFile(folder / out);
}

// Frees the result however the test ends. Nothing runs on construction, so `status` has no value
// until the test stores the call's return in it.
struct Call {
  sylvaxis_status status;
  sylvaxis_result* result = nullptr;
  ~Call() { sylvaxis_result_free(result); }
};

// Options over `words`, which must outlive them.
sylvaxis_mesh_options Options(const char* out, const std::vector<const char*>& words = {}) {
  sylvaxis_mesh_options o;
  sylvaxis_mesh_options_init(&o);
  o.scene_path = kScene.c_str();
  o.output_name = out;
  // No words go in as a null pointer with a count of 0. With the default argument this also
  // matters for lifetime: that vector is gone when Options returns, and no pointer to it may
  // remain.
  o.arguments = words.empty() ? nullptr : words.data();
  o.argument_count = static_cast<int>(words.size());
  return o;
}

// The program's .glb is the measure for three conversions: from a path in memory, from bytes in
// memory, and into a folder.
TEST(MeshCall, InMemoryAndInAFolderGiveTheProgramsBytes) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  ScratchDirectory scratch;
  std::filesystem::create_directory("program");
  std::filesystem::create_directory("library");
  const std::string glb = ProgramMesh(scratch.path() / "program", "", "tree.glb");
  // Without this, a program that wrote nothing would let empty results pass as equal.
  ASSERT_FALSE(glb.empty());

  sylvaxis_result* result = nullptr;
  sylvaxis_mesh_options o = Options("tree.glb");
  ASSERT_EQ(sylvaxis_mesh(&o, &result), SYLVAXIS_OK) << sylvaxis_result_report(result);
  auto files = FilesOf(result);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "tree.glb");
  EXPECT_TRUE(files[0].second == glb) << "the .glb in memory differs from sylvaxis-mesh's";
  EXPECT_EQ(sylvaxis_result_exit_code(result), 0);
  EXPECT_STREQ(sylvaxis_result_report(result), "");
  // One `result` serves three calls in turn, and each call stores a new pointer in it, so the old
  // result is freed before the next call.
  sylvaxis_result_free(result);
  // No file of the call's is left in the current folder.
  EXPECT_FALSE(sylvaxis::testing::Exists("tree.glb"));

  // The same scene as bytes, named as the program's file is.
  const std::string scene = ReadFile(kScene);
  // The path is cleared so that the bytes are the only scene given. They stay in `scene`, to which
  // the options merely point.
  o.scene_path = nullptr;
  o.scene_bytes = scene.data();
  o.scene_length = scene.size();
  ASSERT_EQ(sylvaxis_mesh(&o, &result), SYLVAXIS_OK) << sylvaxis_result_report(result);
  files = FilesOf(result);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].second == glb) << "the scene given as bytes gives other bytes";
  sylvaxis_result_free(result);

  // In a folder: written there, and the same bytes kept in memory.
  const std::string folder = (scratch.path() / "library").string();
  // Fresh options drop the scene bytes set above and go back to the path.
  o = Options("tree.glb");
  o.output = SYLVAXIS_OUTPUT_FOLDER;
  o.folder = folder.c_str();
  ASSERT_EQ(sylvaxis_mesh(&o, &result), SYLVAXIS_OK) << sylvaxis_result_report(result);
  files = FilesOf(result);
  ASSERT_EQ(files.size(), 1u);
  // A call with a folder keeps the files in its result as well, so both copies are compared with
  // the program's.
  EXPECT_TRUE(files[0].second == glb);
  EXPECT_TRUE(ReadFile(scratch.path() / "library" / "tree.glb") == glb);
  sylvaxis_result_free(result);
}

// An OBJ makes its .mtl too, in the order the program commits them, with
// the options as its command line gives them.
TEST(MeshCall, AnObjGivesItsMaterialLibraryFirst) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  ScratchDirectory scratch;
  // The same two options go to the program as text for its command line and to the library as
  // separate words below; the two spellings have to be kept alike.
  const std::string obj = ProgramMesh(scratch.path(), "--sides=5 --up=z", "tree.obj");
  const std::string mtl = ReadFile(scratch.path() / "tree.mtl");
  Call call;
  // A named vector, since the options point at its array until the conversion is over.
  const std::vector<const char*> words = {"--sides=5", "--up=z"};
  sylvaxis_mesh_options o = Options("tree.obj", words);
  // The result goes straight into `call`, so it is freed even where an ASSERT below leaves the
  // test.
  call.status = sylvaxis_mesh(&o, &call.result);
  ASSERT_EQ(call.status, SYLVAXIS_OK) << sylvaxis_result_report(call.result);
  const auto files = FilesOf(call.result);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "tree.mtl");
  EXPECT_EQ(files[1].first, "tree.obj");
  EXPECT_TRUE(files[0].second == mtl);
  EXPECT_TRUE(files[1].second == obj);
}

TEST(MeshCall, ARefusalIsTheProgramsLineAndTheNextCallWorks) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  struct Case {
    std::vector<const char*> words;
    const char* out;
    std::string report;
  };
  // One case for each kind of refusal: a word that is no option, a value out of range (99 where 3
  // to 64 is allowed) and an output name whose extension is no format.
  const std::vector<Case> cases = {
      {{"--nope"},
       "tree.glb",
       "sylvaxis-mesh: unknown option \"--nope\" (sylvaxis-mesh --help tells more)\n"},
      {{"--sides=99"},
       "tree.glb",
       "sylvaxis-mesh: --sides takes a whole number from 3 to 64, not \"99\" (sylvaxis-mesh --help "
       "tells more)\n"},
      {{},
       "tree.txt",
       "sylvaxis-mesh: tree.txt: the output's extension is none of .glb, .gltf, .obj, .inc "
       "(sylvaxis-mesh --help tells more)\n"},
  };
  for (const Case& c : cases) {
    Call call;
    sylvaxis_mesh_options o = Options(c.out, c.words);
    call.status = sylvaxis_mesh(&o, &call.result);
    EXPECT_EQ(call.status, SYLVAXIS_REFUSED) << c.report;
    ASSERT_NE(call.result, nullptr);
    EXPECT_EQ(sylvaxis_result_exit_code(call.result), 1);
    EXPECT_EQ(std::string(sylvaxis_result_report(call.result)), c.report);
    size_t length = 0;
    // The whole console is compared, not just its end: the refusal is the only line a refused
    // conversion writes.
    EXPECT_EQ(std::string(sylvaxis_result_console(call.result, &length)), c.report);
    EXPECT_EQ(sylvaxis_result_file_count(call.result), 0u);
  }
  // A scene that is not there: the program's line, naming it.
  Call missing;
  sylvaxis_mesh_options o = Options("tree.glb");
  o.scene_path = "/nonexistent/treedefl.inc";
  missing.status = sylvaxis_mesh(&o, &missing.result);
  // A scene that cannot be opened counts as a refusal too, with the system's reason after the
  // path.
  EXPECT_EQ(missing.status, SYLVAXIS_REFUSED);
  EXPECT_EQ(std::string(sylvaxis_result_report(missing.result)),
            "sylvaxis-mesh: /nonexistent/treedefl.inc: No such file or directory\n");

  // Four refused calls have gone before this one in the same process; none may have left anything
  // that spoils it.
  Call good;
  o = Options("tree.glb");
  good.status = sylvaxis_mesh(&o, &good.result);
  EXPECT_EQ(good.status, SYLVAXIS_OK);
  EXPECT_EQ(sylvaxis_result_file_count(good.result), 1u);
}

// The scene's name a caller gives is read only where the options' size
// reaches it: options of interface 1.0 end before it, whatever lies there.
TEST(MeshCall, TheSceneNameIsReadWhereTheSizeReachesIt) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  struct Case {
    size_t size;
    const char* heading;  // the OBJ's first line names the scene so
  };
  // The first size covers the whole struct, so the given name is used. The second ends right where
  // `scene_name` begins: the field is set all the same, but must be passed over, and the heading
  // takes the name from the scene's path.
  const Case cases[] = {
      {sizeof(sylvaxis_mesh_options), "from mine.inc,"},
      {offsetof(sylvaxis_mesh_options, scene_name), "from treedefl.inc,"},
  };
  for (const Case& c : cases) {
    sylvaxis_mesh_options o = Options("tree.obj");
    o.scene_name = "mine.inc";
    o.size = c.size;
    Call call;
    call.status = sylvaxis_mesh(&o, &call.result);
    ASSERT_EQ(call.status, SYLVAXIS_OK) << sylvaxis_result_report(call.result);
    const auto files = FilesOf(call.result);
    ASSERT_EQ(files.size(), 2u);
    // The .mtl comes first, so the OBJ is the second file. Only its first line is searched, as the
    // name must stand in the heading.
    const std::string heading = files[1].second.substr(0, files[1].second.find('\n'));
    EXPECT_NE(heading.find(c.heading), std::string::npos) << heading;
  }
}

// The call's own folder (for the files in memory, or a scene given as
// bytes) goes with the call, whatever its end; and in memory nothing is
// written in the current folder.
TEST(MeshCall, NoFolderOfTheCallsIsLeftBehind) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  ScratchDirectory scratch;
  std::filesystem::create_directory("tmp");
  std::filesystem::create_directory("out");
  const sylvaxis::testing::TemporaryFolderAt temporary((scratch.path() / "tmp").string());
  const std::string scene = ReadFile(kScene);
  const std::string out = (scratch.path() / "out").string();
  const std::vector<const char*> refused = {"--nope"};
  struct Case {
    const char* what;
    bool asBytes;
    // A pointer, so that the cases share the vectors above; `none` is a variable because it has to
    // outlive them.
    const std::vector<const char*>* words;
    bool stop;
    sylvaxis_status status;
  };
  const std::vector<const char*> none;
  const Case cases[] = {
      {"a path", false, &none, false, SYLVAXIS_OK},
      {"bytes", true, &none, false, SYLVAXIS_OK},
      {"a refusal", true, &refused, false, SYLVAXIS_REFUSED},
      {"a cancel", true, &none, true, SYLVAXIS_CANCELLED},
  };
  // Two outputs with four cases make eight conversions. Memory has to come first: the folder runs
  // leave their files in `out`, and the check that it is empty would fail after them.
  for (const sylvaxis_output output : {SYLVAXIS_OUTPUT_MEMORY, SYLVAXIS_OUTPUT_FOLDER}) {
    for (const Case& c : cases) {
      sylvaxis_mesh_options o = Options("tree.obj", *c.words);
      o.output = output;
      // Set for both outputs: in memory the folder is named but must stay unused, which the check
      // on `out` below shows.
      o.folder = out.c_str();
      if (c.asBytes) {
        o.scene_path = nullptr;
        o.scene_bytes = scene.data();
        o.scene_length = scene.size();
      }
      if (c.stop) o.progress = [](void*, long long done) { return done == 2 ? 1 : 0; };
      Call call;
      call.status = sylvaxis_mesh(&o, &call.result);
      EXPECT_EQ(call.status, c.status) << c.what << ": " << sylvaxis_result_report(call.result);
      // The result is still held at this point, so the call itself must have removed its folder
      // before it returned.
      EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "tmp")) << c.what;
      if (output == SYLVAXIS_OUTPUT_MEMORY) {
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "out")) << c.what;
      }
    }
  }
  // The finished folder runs have left files in `out`, so it goes with its contents, while `tmp`
  // must be empty for the plain remove to succeed.
  std::filesystem::remove_all(scratch.path() / "out");
  std::filesystem::remove(scratch.path() / "tmp");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// A device the output's name leads to is written in place, as by the
// program, and not read back: what went to it is gone, and /dev/zero would
// never end.
TEST(MeshCall, ADeviceBehindTheOutputsNameIsHeldWithNoBytes) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  ScratchDirectory scratch;
  std::filesystem::create_symlink("/dev/zero", "tree.glb");
  sylvaxis_mesh_options o = Options("tree.glb");
  // No folder is named, so the output goes to the current one, where the link is.
  o.output = SYLVAXIS_OUTPUT_FOLDER;
  Call call;
  call.status = sylvaxis_mesh(&o, &call.result);
  ASSERT_EQ(call.status, SYLVAXIS_OK) << sylvaxis_result_report(call.result);
  const auto files = FilesOf(call.result);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "tree.glb");
  EXPECT_EQ(files[0].second, "");
  // The link must survive: a finished file renamed onto this name would have replaced it instead
  // of writing to the device behind it.
  EXPECT_TRUE(std::filesystem::is_symlink("tree.glb"));
}

TEST(MeshCall, TheProgressCallbackCancels) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  ScratchDirectory scratch;
  struct Seen {
    std::vector<long long> stages;
    long long stopAt;
  };
  // Each round cancels at a later stage, so the clean-up is tried with more of the work done. All
  // three use the same folder, which the check at the end of each round shows to be empty for the
  // next.
  for (const long long stopAt : {1LL, 2LL, 3LL}) {
    Seen seen{{}, stopAt};
    sylvaxis_mesh_options o = Options("tree.obj");
    o.output = SYLVAXIS_OUTPUT_FOLDER;
    o.user = &seen;
    o.progress = [](void* user, long long done) {
      auto* s = static_cast<Seen*>(user);
      s->stages.push_back(done);
      return done == s->stopAt ? 1 : 0;
    };
    Call call;
    call.status = sylvaxis_mesh(&o, &call.result);
    EXPECT_EQ(call.status, SYLVAXIS_CANCELLED) << "stopped at stage " << stopAt;
    EXPECT_EQ(sylvaxis_result_exit_code(call.result), 255);
    // The last stage seen is the one that asked to stop, so the callback is not called again after
    // a cancel.
    EXPECT_EQ(seen.stages.back(), stopAt);
    EXPECT_EQ(sylvaxis_result_file_count(call.result), 0u);
    // Nothing is left in the folder, temporary files included.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "stopped at stage " << stopAt;
  }
}

TEST(MeshCall, TwoConversionsAtOnceBothGiveTheProgramsBytes) {
  sylvaxis::testing::HangWatchdog watchdog("the conversion");
  ScratchDirectory scratch;
  const std::string glb = ProgramMesh(scratch.path(), "--lod", "tree.glb");
  std::string got[2];
  std::thread threads[2];
  for (int k = 0; k < 2; ++k) {
    // `k` is copied because the loop changes it; each thread stores into its own string, read only
    // after the joins.
    threads[k] = std::thread([&got, k] {
      const std::vector<const char*> words = {"--lod"};
      sylvaxis_mesh_options o = Options("tree.glb", words);
      // One conversion asks for one thread and the other for two; both must give the program's
      // bytes, whatever the number.
      o.threads = k + 1;
      Call call;
      call.status = sylvaxis_mesh(&o, &call.result);
      // A failed call leaves its string empty, and the comparison after the joins reports it.
      if (call.status == SYLVAXIS_OK) got[k] = FilesOf(call.result).at(0).second;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(got[0] == glb);
  EXPECT_TRUE(got[1] == glb);
}

TEST(MeshCall, BadArgumentsDoNothing) {
  // The variable's own address serves as a value that is not null, so the null below must have
  // been stored by the call. It is set anew before each case for the same reason.
  sylvaxis_result* result = reinterpret_cast<sylvaxis_result*>(&result);
  EXPECT_EQ(sylvaxis_mesh(nullptr, &result), SYLVAXIS_INVALID_ARGUMENT);
  EXPECT_EQ(result, nullptr);
  const char* nullWord[] = {nullptr};
  struct Case {
    const char* what;
    void (*spoil)(sylvaxis_mesh_options&);
  };
  // Each case spoils one field of good options. In memory the output is a plain name, so
  // "a/tree.glb" is refused, and a count of 2 is refused because Options leaves the array null
  // when there are no words.
  const Case cases[] = {
      {"no scene", [](sylvaxis_mesh_options& o) { o.scene_path = nullptr; }},
      {"no output", [](sylvaxis_mesh_options& o) { o.output_name = nullptr; }},
      {"an empty output", [](sylvaxis_mesh_options& o) { o.output_name = ""; }},
      {"a folder in memory", [](sylvaxis_mesh_options& o) { o.output_name = "a/tree.glb"; }},
      {"a negative count", [](sylvaxis_mesh_options& o) { o.argument_count = -1; }},
      {"words without their array", [](sylvaxis_mesh_options& o) { o.argument_count = 2; }},
      {"an unknown output",
       [](sylvaxis_mesh_options& o) {
         // As a C caller may pass it.
         const int unknown = 7;
         static_assert(sizeof o.output == sizeof unknown);
         std::memcpy(&o.output, &unknown, sizeof unknown);
       }},
      {"a size too small", [](sylvaxis_mesh_options& o) { o.size = sizeof(size_t); }},
  };
  for (const Case& c : cases) {
    sylvaxis_mesh_options o = Options("tree.glb");
    c.spoil(o);
    result = reinterpret_cast<sylvaxis_result*>(&result);
    EXPECT_EQ(sylvaxis_mesh(&o, &result), SYLVAXIS_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(result, nullptr) << c.what;
  }
  sylvaxis_mesh_options o = Options("tree.glb");
  // Here the array is there and the count fits, but the word itself is null. It stands apart from
  // the cases because their functions capture nothing and could not reach this local array.
  o.arguments = nullWord;
  o.argument_count = 1;
  EXPECT_EQ(sylvaxis_mesh(&o, &result), SYLVAXIS_INVALID_ARGUMENT) << "a null word";
  // --help is the program's, not a conversion.
  const std::vector<const char*> help = {"--help"};
  o = Options("tree.glb", help);
  EXPECT_EQ(sylvaxis_mesh(&o, &result), SYLVAXIS_INVALID_ARGUMENT) << "--help";
  EXPECT_EQ(sylvaxis_mesh(&o, nullptr), SYLVAXIS_INVALID_ARGUMENT) << "no result";
  // The accessors take a null result.
  EXPECT_EQ(sylvaxis_result_file_count(nullptr), 0u);
  EXPECT_EQ(sylvaxis_result_file(nullptr, 0, nullptr, nullptr, nullptr), SYLVAXIS_INVALID_ARGUMENT);
  // Freeing no result is allowed, and the destructor of Call relies on it when a call has given
  // none.
  sylvaxis_result_free(nullptr);
}

}  // namespace
