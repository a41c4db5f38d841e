// The CPUs a process may use: its affinity mask, and the quota of its control
// group or of any group above it, in either hierarchy; and the threads a
// program takes from them.
#include "platform/cpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "growth/pipeline.h"
#include "support/test_support.h"

namespace sylvaxis {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
using testing::WriteFile;

TEST(CpuCount, QuotaIsRoundedUpToWholeCpus) {
  EXPECT_EQ(CpusOfQuota(-1, 100000), 0);
  EXPECT_EQ(CpusOfQuota(100000, 100000), 1);
  EXPECT_EQ(CpusOfQuota(250000, 100000), 3);
  EXPECT_EQ(CpusOfQuota(50000, 100000), 1);
  EXPECT_EQ(CpusOfQuota(100000, 0), 0);
}

// Both hierarchies, a limit set above the process's own group, and none.
TEST(CpuCount, TightestQuotaOfTheGroupAndItsParents) {
  ScratchDirectory scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / "box/job");
  WriteFile(root / "cpu.max", "max 100000\n");
  WriteFile(root / "box/cpu.max", "300000 100000\n");
  WriteFile(root / "box/job/cpu.max", "max 100000\n");
  EXPECT_EQ(CgroupCpuLimit(root, "0::/box/job\n"), 3);
  EXPECT_EQ(CgroupCpuLimit(root, "0::/\n"), 0);

  fs::create_directories(root / "v1/cpu,cpuacct/slice");
  WriteFile(root / "v1/cpu,cpuacct/slice/cpu.cfs_quota_us", "150000\n");
  WriteFile(root / "v1/cpu,cpuacct/slice/cpu.cfs_period_us", "100000\n");
  WriteFile(root / "v1/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  WriteFile(root / "v1/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(CgroupCpuLimit(root / "v1", "4:cpu,cpuacct:/slice\n3:memory:/slice\n"), 2);
  EXPECT_EQ(CgroupCpuLimit(root / "v1", "3:memory:/slice\n"), 0);
  EXPECT_GE(UsableCpus(), 1);
}

// The count as a program reads it, here the grower's: SYLVAXIS_THREADS when
// it names a whole number from 1 on, else its default or the usable CPUs.
TEST(CpuCount, ThreadsComeFromTheVariableOrTheUsableCpus) {
  const struct {
    const char* value;
    int threads;  // 0: the default, eight or the usable CPUs
  } cases[] = {{"1", 1}, {"3", 3}, {"", 0}, {"0", 0}, {"-2", 0}, {"4x", 0}, {"many", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(GrowthThreads(ThreadsAsked(c.value)),
              c.threads != 0 ? c.threads : std::min<long>(UsableCpus(), 8))
        << '"' << c.value << '"';
  }
  EXPECT_EQ(GrowthThreads(ThreadsAsked(nullptr)), std::min<long>(UsableCpus(), 8));
  EXPECT_EQ(GrowthThreads(1000), 64);
  EXPECT_GE(UsableCpus(), 1);
}

}  // namespace
}  // namespace sylvaxis
