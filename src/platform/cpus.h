// How many CPUs this process may use: the CPUs of its affinity mask, fewer
// when its control group's CPU quota allows less (a container limited to
// 2.5 CPUs may use 3 at once).
#pragma once

#include <filesystem>
#include <string_view>

namespace sylvaxis {

// Names the number of threads a program runs on; unset, empty or not a whole
// number from 1 on means the program's own default. The programs' mains read
// it (ThreadsAsked) and hand it down.
inline constexpr const char* kThreadsVariable = "SYLVAXIS_THREADS";

// The CPUs that the process may use, at least 1.
long UsableCpus();

// The threads a caller asks for (`asked`, from 1 on), at most `most`; 0 for
// `fallback` or the usable CPUs, whichever is fewer.
int ThreadsToUse(int asked, int fallback, int most);

// What SYLVAXIS_THREADS's text asks for: a whole number from 1 on, else 0
// (unset, empty or anything else: the default).
int ThreadsAsked(const char* text);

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
