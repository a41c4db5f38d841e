#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace sylvaxis {

namespace {

// The CPUs a quota of `quota` microseconds per `period` keeps busy, rounded
// up; 0 when there is no quota ("max").
int QuotaCpus(const std::string& quota, const std::string& period) {
  if (quota.empty() || quota == "max" || quota == "-1" || period.empty()) return 0;
  const long long q = std::stoll(quota), p = std::stoll(period);
  if (q <= 0 || p <= 0) return 0;
  return static_cast<int>(std::max(1LL, (q + p - 1) / p));
}

// The tightest quota of the process's cgroup (version 2) and its ancestors,
// or of the version 1 cpu controller; 0 when none applies.
int CgroupCpus() {
  int tightest = 0;
  auto take = [&](int cpus) {
    if (cpus > 0) tightest = tightest == 0 ? cpus : std::min(tightest, cpus);
  };
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  while (std::getline(membership, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    for (std::string path = line.substr(3);; path = path.substr(0, path.rfind('/'))) {
      std::ifstream max("/sys/fs/cgroup" + path + "/cpu.max");
      std::string quota, period;
      if (max >> quota >> period) take(QuotaCpus(quota, period));
      if (path.empty() || path == "/") break;
    }
  }
  std::ifstream quota("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
  std::ifstream period("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  std::string q, p;
  if (quota >> q && period >> p) take(QuotaCpus(q, p));
  return tightest;
}

}  // namespace

int UsableCpus() {
  int cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
  try {
    if (int quota = CgroupCpus(); quota > 0) cpus = std::min(cpus, quota);
  } catch (const std::exception&) {
    // A quota that cannot be read leaves the affinity mask's count.
  }
  return cpus;
}

}  // namespace sylvaxis
