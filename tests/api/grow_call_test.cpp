// sylvaxis_grow, called twice and more in this process: a refusal or a
// runtime error as the program reports it, then a good tree equal to the
// golden files; cancel from the progress callback; memory and folder
// output alike; two trees at once on the host's threads; the arguments it
// refuses without doing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/indexed_png.h"
#include "support/result_files.h"
#include "support/temporary_folder.h"
#include "support/test_support.h"
#include "sylvaxis.h"

namespace {

using sylvaxis::testing::GoldenPath;
using sylvaxis::testing::HangWatchdog;
using sylvaxis::testing::ReadFile;
using sylvaxis::testing::ScratchDirectory;

using Files = sylvaxis::testing::ResultFiles;
using sylvaxis::testing::FilesOf;

// The scene's first line carries the credit, which the golden file keeps
// as a placeholder.
std::string AfterFirstLine(const std::string& text) {
  // The cut takes the line end too: "credit\nabc\n" has its first one at 6, so what is left is
  // "abc\n". A text with no line end gives "", which a whole scene never equals.
  const size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(end + 1);
}

// The default tree's three files, as the golden ones are.
void ExpectGolden(const Files& files) {
  // ASSERT leaves this helper only, not the test that called it; it stands first because the lines
  // below index three entries.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].first, "temp1.$$$");
  EXPECT_EQ(files[1].first, "temp2.$$$");
  EXPECT_EQ(files[2].first, "treedefl.inc");
  // The comparison goes through EXPECT_TRUE so that a difference prints one short line rather than
  // both files whole.
  EXPECT_TRUE(files[0].second == ReadFile(GoldenPath("temp1.$$$"))) << "temp1.$$$ differs";
  EXPECT_TRUE(files[1].second == ReadFile(GoldenPath("temp2.$$$"))) << "temp2.$$$ differs";
  EXPECT_TRUE(AfterFirstLine(files[2].second) ==
              AfterFirstLine(ReadFile(GoldenPath("treedefl.inc"))))
      << "treedefl.inc differs";
}

// One call and its result: the grow runs in the constructor and the result is freed in the
// destructor, so a test may leave through an ASSERT at any point. What the options point to has to
// last until the constructor returns.
struct Call {
  sylvaxis_status status = SYLVAXIS_OK;
  sylvaxis_result* result = nullptr;
  explicit Call(const sylvaxis_grow_options& o) { status = sylvaxis_grow(&o, &result); }
  ~Call() { sylvaxis_result_free(result); }
  // A copy would hold the same result pointer, and the two destructors would free it twice.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

// The init call comes before any field is set: it fills in the whole struct, its `size` included,
// and a size too small gets the call refused.
sylvaxis_grow_options Defaults() {
  sylvaxis_grow_options o;
  sylvaxis_grow_options_init(&o);
  return o;
}

// The options only point into `bytes`. A temporary string written inside `Call
// call(FromBytes(...))` lasts to the end of that statement, so past the grow; options kept in a
// variable need a string that lives as long.
sylvaxis_grow_options FromBytes(const std::string& bytes) {
  sylvaxis_grow_options o = Defaults();
  o.parameter_bytes = bytes.data();
  o.parameter_length = bytes.size();
  return o;
}

// Every fault is followed by a default tree in the same process, so anything a failed run left
// behind would show as a wrong status or as bytes that differ from the golden files.
TEST(GrowCall, AFaultThenAGoodTree) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  struct Case {
    const char* what;
    std::string parameters;
    sylvaxis_status status;
    const char* statusName;  // as the JSON names it
    int exitCode;
    std::string report;
    std::string consoleEnd;  // the console's last line
  };
  // A parameter on a file's last line is not applied, hence the closing `#` line of each text. For
  // the refusal, 0.01 is below 0.03, and report and console end alike; for the runtime error the
  // report has the numbered message, while the console ends with the cause in words.
  const std::vector<Case> cases = {
      {"a refusal", "startlength=0.01\r\nstoplength=0.03\r\n#\r\n", SYLVAXIS_REFUSED, "refused", 1,
       "Error: startlength must be greater than stoplength\n",
       "Error: startlength must be greater than stoplength\n"},
      {"a scene in a missing folder", "file=missing/tree.inc\r\n#\r\n", SYLVAXIS_RUNTIME_ERROR,
       "runtime-error", 3, "Runtime error 003 at 0004:00B0.\n",
       "sylvaxis: cannot create the scene file missing/tree.inc: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    {
      // The inner block frees this result before the good tree is grown.
      Call call(FromBytes(c.parameters));
      EXPECT_EQ(call.status, c.status) << c.what;
      // A run that failed still gives a result to ask about, unlike a call with bad arguments,
      // which gives none. Stopping here keeps a null from the accessors below.
      ASSERT_NE(call.result, nullptr) << c.what;
      EXPECT_EQ(sylvaxis_result_exit_code(call.result), c.exitCode) << c.what;
      const nlohmann::json json = nlohmann::json::parse(sylvaxis_result_json(call.result));
      EXPECT_EQ(json["status"], c.statusName) << c.what;
      EXPECT_EQ(json["exitCode"], c.exitCode) << c.what;
      EXPECT_EQ(std::string(sylvaxis_result_report(call.result)), c.report) << c.what;
      size_t length = 0;
      // The string is built up to the first null byte, so its size equals the reported length only
      // if the text is terminated there and holds no null byte inside.
      const std::string console = sylvaxis_result_console(call.result, &length);
      EXPECT_EQ(console.size(), length);
      // The sizes are unsigned: with a console shorter than the expected end, the subtraction
      // below would wrap round and substr would throw.
      ASSERT_GE(console.size(), c.consoleEnd.size()) << c.what;
      EXPECT_EQ(console.substr(console.size() - c.consoleEnd.size()), c.consoleEnd) << c.what;
    }
    Call good(Defaults());
    ASSERT_EQ(good.status, SYLVAXIS_OK)
        << "after " << c.what << ": " << sylvaxis_result_report(good.result);
    EXPECT_EQ(sylvaxis_result_exit_code(good.result), 0);
    EXPECT_STREQ(sylvaxis_result_report(good.result), "");
    ExpectGolden(FilesOf(good.result));
    // In memory: nothing in the current folder.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "after " << c.what;
  }
}

// With a call every 50 records the callback returns 0 at 50 and 1 at 100, which must end the run
// there: two calls, the last at 100.
TEST(GrowCall, TheProgressCallbackCancels) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  struct Seen {
    long long calls = 0, last = 0;
  } seen;
  sylvaxis_grow_options o = Defaults();
  o.progress_every = 50;
  o.user = &seen;
  // A lambda can stand for a C function pointer only if it captures nothing, so the counters
  // travel through `user`.
  o.progress = [](void* user, long long done) {
    auto* s = static_cast<Seen*>(user);
    ++s->calls;
    s->last = done;
    return done >= 100 ? 1 : 0;
  };
  Call call(o);
  EXPECT_EQ(call.status, SYLVAXIS_CANCELLED);
  EXPECT_EQ(sylvaxis_result_exit_code(call.result), 255);
  EXPECT_EQ(std::string(sylvaxis_result_report(call.result)), "^C\n");
  EXPECT_EQ(nlohmann::json::parse(sylvaxis_result_json(call.result))["status"], "cancelled");
  EXPECT_EQ(seen.last, 100);
  EXPECT_EQ(seen.calls, 2);
  // A complete tree has 547 records: the cancel kept it from growing on.
  for (const auto& [name, bytes] : FilesOf(call.result)) {
    // Only the scene is ruled out. Part files may or may not be in the result of a cancelled run;
    // the test leaves that open.
    EXPECT_NE(name, "treedefl.inc") << "the scene was assembled after the cancel";
  }
}

// In memory the files are made in a folder of the call's own, which goes
// with the call whatever its end; nothing is written in the current folder.
TEST(GrowCall, InMemoryNoFileIsLeftBehind) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  std::filesystem::create_directory("tmp");
  // A temporary folder of the test's own keeps other processes' files out of the emptiness check.
  // It has to stay in force over all the calls below.
  const sylvaxis::testing::TemporaryFolderAt temporary((scratch.path() / "tmp").string());
  struct Case {
    const char* what;
    std::string parameters;
    bool stop;
    sylvaxis_status status;
  };
  const Case cases[] = {
      {"a tree", "", false, SYLVAXIS_OK},
      {"a refusal", "startlength=0.01\r\nstoplength=0.03\r\n#\r\n", false, SYLVAXIS_REFUSED},
      {"a runtime error", "file=missing/tree.inc\r\n#\r\n", false, SYLVAXIS_RUNTIME_ERROR},
      {"a cancel", "", true, SYLVAXIS_CANCELLED},
  };
  for (const Case& c : cases) {
    // An empty text here means no parameter bytes at all, so the default tree, and not a parameter
    // file of length 0.
    sylvaxis_grow_options o = c.parameters.empty() ? Defaults() : FromBytes(c.parameters);
    if (c.stop) {
      o.progress_every = 50;
      o.progress = [](void*, long long done) { return done >= 100 ? 1 : 0; };
    }
    Call call(o);
    EXPECT_EQ(call.status, c.status) << c.what << ": " << sylvaxis_result_report(call.result);
    // `call` still holds its result here, so the folder must be gone when the grow returns, not
    // only once the result is freed.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path() / "tmp")) << c.what;
  }
  // This remove takes an empty folder only and throws on any other. After it, a single entry in
  // the scratch folder is something a call wrote there.
  std::filesystem::remove(scratch.path() / "tmp");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(GrowCall, MemoryAndFolderGiveTheSameBytes) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  Call memory(Defaults());
  ASSERT_EQ(memory.status, SYLVAXIS_OK);
  sylvaxis_grow_options o = Defaults();
  o.output = SYLVAXIS_OUTPUT_FOLDER;
  std::filesystem::create_directory("out");
  // A named string, because the options keep only the pointer; the text of a temporary would be
  // gone before the call reads it.
  const std::string folder = (scratch.path() / "out").string();
  o.folder = folder.c_str();
  // The call above keeps the default for threads, so equal bytes also show that the number of
  // threads does not matter.
  o.threads = 3;
  Call inFolder(o);
  ASSERT_EQ(inFolder.status, SYLVAXIS_OK) << sylvaxis_result_report(inFolder.result);
  const Files files = FilesOf(inFolder.result);
  EXPECT_TRUE(files == FilesOf(memory.result));
  ExpectGolden(files);
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(ReadFile(scratch.path() / "out" / name) == bytes) << name;
  }
  // The JSON names the scene, counts its records and lists the files.
  const nlohmann::json json = nlohmann::json::parse(sylvaxis_result_json(inFolder.result));
  EXPECT_EQ(json["status"], "ok");
  EXPECT_EQ(json["exitCode"], 0);
  EXPECT_EQ(json["scene"], "treedefl.inc");
  // Together with the 276 leaves this makes the 547 records of a complete default tree.
  EXPECT_EQ(json["counts"]["branches"], 271);
  EXPECT_EQ(json["counts"]["leaves"], 276);
  // A braced list of plain strings becomes a JSON array, so the order of the names is compared as
  // well.
  EXPECT_EQ(json["names"], nlohmann::json({"Tree1Branches", "Tree1Leaves", "Tree1"}));
  ASSERT_EQ(json["files"].size(), 3u);
  EXPECT_EQ(json["files"][2]["name"], "treedefl.inc");
  EXPECT_EQ(json["files"][2]["length"], files[2].second.size());
}

// A device the scene's name names is written in place, as by the
// program, and held with no bytes: /dev/zero read back would never end.
TEST(GrowCall, ASceneThatIsADeviceIsHeldWithNoBytes) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  Call call(FromBytes("file=/dev/zero\r\n#\r\n"));
  ASSERT_EQ(call.status, SYLVAXIS_OK) << sylvaxis_result_report(call.result);
  const Files files = FilesOf(call.result);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].first, "/dev/zero");
  EXPECT_EQ(files[2].second, "");
  // Only the scene's entry is affected by the device; the part file must still be the golden one.
  EXPECT_TRUE(files[1].second == ReadFile(GoldenPath("temp2.$$$")));
}

// A scene sent to the standard output (file= empty) is the result's file
// of no name.
TEST(GrowCall, TheStandardOutputIsAFileOfNoName) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  // An empty name is not the same as no `file` line, which would give the default treedefl.inc.
  Call call(FromBytes("file=\r\n#\r\n"));
  ASSERT_EQ(call.status, SYLVAXIS_OK) << sylvaxis_result_report(call.result);
  const Files files = FilesOf(call.result);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[2].first, "");
  EXPECT_TRUE(AfterFirstLine(files[2].second) ==
              AfterFirstLine(ReadFile(GoldenPath("treedefl.inc"))));
}

// The three views, through the palette the snapshot is written with: the
// golden snapshot's pixels.
TEST(GrowCall, TheViewsAreTheSnapshotsPixels) {
  HangWatchdog watchdog("the grow");
  ScratchDirectory scratch;
  sylvaxis_grow_options o = Defaults();
  o.draw_views = 1;
  Call call(o);
  ASSERT_EQ(call.status, SYLVAXIS_OK);
  int width = 0, height = 0;
  const uint8_t* rgba = sylvaxis_result_frame_rgba(call.result, &width, &height);
  ASSERT_NE(rgba, nullptr);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 200);
  const auto golden = sylvaxis::testing::ReadIndexedPng(GoldenPath("preview.png"));
  ASSERT_TRUE(golden.has_value());
  ASSERT_EQ(golden->width * golden->height, width * height);
  int differing = 0;
  // A golden pixel is an index into a palette of three bytes an entry, and the frame has four
  // bytes a pixel: index 5 at pixel 2 compares palette bytes 15 to 17 with frame bytes 8 to 10,
  // and byte 11 must be 255. Differences are summed and reported once, instead of in 256,000
  // separate checks.
  for (size_t i = 0; i < golden->pixels.size(); ++i) {
    const size_t entry = 3 * size_t{golden->pixels[i]};
    for (size_t k = 0; k < 3; ++k) differing += rgba[4 * i + k] != golden->palette[entry + k];
    differing += rgba[4 * i + 3] != 255;
  }
  EXPECT_EQ(differing, 0);
  // Without draw_views there is no frame.
  Call plain(Defaults());
  // `width` still holds 320 from the first frame, so the 0 below shows that the accessor resets it
  // when there is no frame.
  EXPECT_EQ(sylvaxis_result_frame_rgba(plain.result, &width, &height), nullptr);
  EXPECT_EQ(width, 0);
}

TEST(GrowCall, TwoTreesAtOnceOnTheHostsThreads) {
  HangWatchdog watchdog("the grows");
  ScratchDirectory scratch;
  const std::string broad = ReadFile(std::string(SYLVAXIS_TEST_DATA) + "/../examples/broad.ini");
  Files got[2];
  // Preset to a failure, so a thread that never stores its status cannot pass for a good one.
  sylvaxis_status status[2] = {SYLVAXIS_NO_MEMORY, SYLVAXIS_NO_MEMORY};
  std::thread threads[2];
  for (int k = 0; k < 2; ++k) {
    // `k` is captured by value because the loop goes on changing it. Each thread writes its own
    // elements of `status` and `got`, which need no lock as they are read only after the joins.
    threads[k] = std::thread([&, k] {
      Call call(k == 0 ? Defaults() : FromBytes(broad));
      status[k] = call.status;
      got[k] = FilesOf(call.result);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(status[0], SYLVAXIS_OK);
  EXPECT_EQ(status[1], SYLVAXIS_OK);
  ExpectGolden(got[0]);
  // The broad tree as the program grows it.
  const sylvaxis::testing::ProgramRun run = sylvaxis::testing::RunProgram(
      "'" + std::string(SYLVAXIS_TEST_DATA) + "/../examples/broad.ini'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(got[1].size(), 3u);
  // The program has written into the current folder, so each name from the result is also the path
  // of its counterpart. The first line is left out for all three files here.
  for (const auto& [name, bytes] : got[1]) {
    EXPECT_TRUE(AfterFirstLine(ReadFile(name)) == AfterFirstLine(bytes)) << name;
  }
}

TEST(GrowCall, BadArgumentsDoNothing) {
  struct Case {
    const char* what;
    void (*spoil)(sylvaxis_grow_options&);
  };
  // Each case spoils one field of otherwise good options, so the refusal can only come from that
  // field.
  const Case cases[] = {
      {"a size too small", [](sylvaxis_grow_options& o) { o.size = sizeof(size_t); }},
      {"a length without bytes", [](sylvaxis_grow_options& o) { o.parameter_length = 4; }},
      {"negative threads", [](sylvaxis_grow_options& o) { o.threads = -1; }},
      {"an unknown output",
       [](sylvaxis_grow_options& o) {
         // The value goes in as bytes because 7 is none of the enum's values; the assertion makes
         // sure that the copy fills the field exactly.
         const int unknown = 7;
         static_assert(sizeof o.output == sizeof unknown);
         std::memcpy(&o.output, &unknown, sizeof unknown);
       }},
  };
  for (const Case& c : cases) {
    sylvaxis_grow_options o = Defaults();
    c.spoil(o);
    // A pointer that is not null and is never followed: the null expected below then proves that
    // the refused call cleared it.
    sylvaxis_result* result = reinterpret_cast<sylvaxis_result*>(&o);
    EXPECT_EQ(sylvaxis_grow(&o, &result), SYLVAXIS_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(result, nullptr) << c.what;
  }
  sylvaxis_result* result = nullptr;
  EXPECT_EQ(sylvaxis_grow(nullptr, &result), SYLVAXIS_INVALID_ARGUMENT);
  const sylvaxis_grow_options o = Defaults();
  EXPECT_EQ(sylvaxis_grow(&o, nullptr), SYLVAXIS_INVALID_ARGUMENT);
}

}  // namespace
