#include "growth/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "growth/decisions.h"
#include "numbers/extended.h"
#include "scene/part_files.h"
#include "support/stored_value.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;

using testing::Value;

// Grows `params` with `threads` threads into the part files, in a context
// of its own: the fault the pipeline hands back, if any. The part files are
// closed after a complete tree and left as they stand after a fault.
// `derived` may change the derived quantities before the tree grows.
std::optional<Fault> GrowFaulting(TreeParameters& params, int threads,
                                  void (*derived)(TreeParameters&) = nullptr) {
  const auto context = std::make_unique<RunContext>();
  DeriveQuantities(params, context->RandomSeed);
  if (derived != nullptr) derived(params);
  OpenPartFiles(context->parts, context->console, params);
  const BranchStart trunk{Real48{}, Real48{}, Real48{},       params.startlength,
                          Real48{}, Real48{}, params.branches};
  const std::optional<Fault> fault = GrowInPipeline(*context, params, trunk, threads);
  if (!fault) ClosePartFiles(context->parts, params);
  ReleasePartFiles(context->parts);
  return fault;
}

// Both part files after growing `params` with `threads` threads, a tree
// that grows without a fault.
std::string GrowWith(TreeParameters params, int threads,
                     void (*derived)(TreeParameters&) = nullptr) {
  const std::optional<Fault> fault = GrowFaulting(params, threads, derived);
  EXPECT_FALSE(fault) << "runtime error " << fault->code;
  return ReadFile(BranchPartFile) + ReadFile(LeafPartFile);
}

// The code of the fault growing `params` hands back, 0 for none.
int FaultCodeOf(TreeParameters params, int threads, void (*derived)(TreeParameters&) = nullptr) {
  const std::optional<Fault> fault = GrowFaulting(params, threads, derived);
  return fault ? fault->code : 0;
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override { SetArithmeticMode(); }
  ScratchDirectory scratch;
  testing::HangWatchdog watchdog{"the grower's pipeline"};
};

struct TreeCase {
  const char* what;
  void (*change)(TreeParameters&);
};

const TreeCase kTrees[] = {
    {"the default tree", [](TreeParameters&) {}},
    {"five children, a named leaf, many batches",
     [](TreeParameters& p) {
       p.branches = 5;
       p.stoplength = Value(6, 100);
       p.leafobject = "MyLeaf";
     }},
    {"long angle searches: minangle near half the spread",
     [](TreeParameters& p) {
       p.minangle = Value(44);
       p.stoplength = Value(1, 100);
       p.branches = 2;
     }},
    {"a single chain", [](TreeParameters& p) { p.branches = 1; }},
};

TEST_F(Pipeline, EveryThreadCountWritesTheSameFiles) {
  for (const TreeCase& tree : kTrees) {
    TreeParameters params;
    SetDefaults(params);
    tree.change(params);
    const std::string alone = GrowWith(params, 1);
    for (int threads : {2, 3, 4, 9}) {
      SetDefaults(params);
      tree.change(params);
      EXPECT_TRUE(GrowWith(params, threads) == alone) << tree.what << ", " << threads << " threads";
    }
  }
}

// A tree whose chain runs deeper than growth allows faults in the decisions
// while the other stages still have records in hand: the run ends with 202
// and the files hold exactly what one thread leaves. Two threads share the
// stages differently from more (the decisions' thread shapes and formats
// too), so both are tried.
TEST_F(Pipeline, AFaultLeavesTheFilesOfOneThread) {
  std::string files[3];
  const int threads[3] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    TreeParameters params;
    SetDefaults(params);
    params.stoplength = Value(-1);
    params.branches = 2;
    EXPECT_EQ(FaultCodeOf(params, threads[i]), 202) << threads[i] << " threads";
    files[i] = ReadFile(BranchPartFile) + ReadFile(LeafPartFile);
  }
  EXPECT_GT(files[0].size(), 1000000u);
  EXPECT_TRUE(files[0] == files[1]) << "two threads";
  EXPECT_TRUE(files[0] == files[2]) << "four threads";
}

// A view whose scaled coordinate leaves the 32-bit range ends the run with
// 207 (where the picture is not drawn, that range is checked in the placing
// on one or two threads, beside the record text on more): whichever thread
// finds it, and however far the other stages have got, the files hold
// exactly what one thread leaves.
TEST_F(Pipeline, AViewOutOfRangeLeavesTheFilesOfOneThread) {
  // About 15,000 records; the tree reaches 0.587 across, and the first
  // point beyond 0.558 comes about three quarters of the way through.
  const auto change = [](TreeParameters& p) { p.stoplength = Value(1, 100); };
  const auto derived = [](TreeParameters& p) { p.viewScaleX = Value(3851000000LL); };
  TreeParameters whole;
  SetDefaults(whole);
  change(whole);
  GrowWith(whole, 1);
  const std::string wholeBranches = ReadFile(BranchPartFile);
  const std::string wholeLeaves = ReadFile(LeafPartFile);
  std::string files[3];
  const int threads[3] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    TreeParameters params;
    SetDefaults(params);
    change(params);
    EXPECT_EQ(FaultCodeOf(params, threads[i], derived), 207) << threads[i] << " threads";
    const std::string branches = ReadFile(BranchPartFile);
    const std::string leaves = ReadFile(LeafPartFile);
    // Whole records of the tree, in order, up to the fault.
    EXPECT_TRUE(wholeBranches.starts_with(branches) && wholeLeaves.starts_with(leaves))
        << threads[i] << " threads";
    files[i] = branches + leaves;
  }
  // Many batches of records come before it, and it is not the last record.
  EXPECT_GT(files[0].size(), 2000000u);
  EXPECT_LT(files[0].size(), wholeBranches.size() + wholeLeaves.size());
  EXPECT_TRUE(files[0] == files[1]) << "two threads";
  EXPECT_TRUE(files[0] == files[2]) << "four threads";
}

}  // namespace
}  // namespace sylvaxis
