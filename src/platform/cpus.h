// How many CPUs this process may use: the CPUs of its affinity mask, fewer
// when its control group's CPU quota allows less (a container limited to
// 2.5 CPUs may use 3 at once).
#pragma once

#include <filesystem>
#include <string_view>

namespace sylvaxis {

// The CPUs that the process may use, at least 1.
long UsableCpus();

// The whole CPUs a quota of `quota` microseconds per `period` allows, rounded
// up; 0 for no limit (a negative quota, or a period of 0).
long CpusOfQuota(long long quota, long long period);

// The tightest CPU quota of the control groups that `cgroups` (the text of
// /proc/self/cgroup) names, looked up under `root` (/sys/fs/cgroup) in the
// unified hierarchy (cpu.max) and in the cpu controller's own one
// (cpu.cfs_quota_us and cpu.cfs_period_us), from the group up to the top.
// 0 when no group sets a limit.
long CgroupCpuLimit(const std::filesystem::path& root, std::string_view cgroups);

}  // namespace sylvaxis
