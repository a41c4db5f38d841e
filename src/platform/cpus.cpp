#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace sylvaxis {

namespace {

namespace fs = std::filesystem;

bool ReadText(const fs::path& path, std::string& text) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return true;
}

// The tighter of two limits, 0 standing for none.
long Tighter(long a, long b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

// The limit of one group folder: "max 100000" or "250000 100000" in cpu.max,
// or the two numbers of the cpu controller's files.
long FolderLimit(const fs::path& folder) {
  std::string text;
  if (ReadText(folder / "cpu.max", text)) {
    std::istringstream in(text);
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max") return 0;
    try {
      return CpusOfQuota(std::stoll(quota), period);
    } catch (const std::exception&) {
      return 0;
    }
  }
  std::string quota, period;
  if (ReadText(folder / "cpu.cfs_quota_us", quota) &&
      ReadText(folder / "cpu.cfs_period_us", period)) {
    try {
      return CpusOfQuota(std::stoll(quota), std::stoll(period));
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

// The limits of a group and of every group above it, up to the hierarchy's
// top. Inside a container the path may name a group that the container does
// not see, so the top itself is always looked at too.
long PathLimit(const fs::path& hierarchy, std::string_view group) {
  long limit = FolderLimit(hierarchy);
  fs::path relative = fs::path(std::string(group)).relative_path();
  while (!relative.empty()) {
    limit = Tighter(limit, FolderLimit(hierarchy / relative));
    relative = relative.parent_path();
  }
  return limit;
}

}  // namespace

long CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<long>((quota + period - 1) / period);
}

long CgroupCpuLimit(const fs::path& root, std::string_view cgroups) {
  long limit = 0;
  std::istringstream lines{std::string(cgroups)};
  std::string line;
  while (std::getline(lines, line)) {
    // "hierarchy-ID:controller-list:path"
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      // The unified hierarchy, mounted at the top or, beside the older
      // hierarchies, in "unified".
      for (const fs::path& mount : {root, root / "unified"}) {
        if (fs::is_directory(mount)) limit = Tighter(limit, PathLimit(mount, group));
      }
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name != "cpu") continue;
      // The cpu controller is mounted on its own or beside cpuacct.
      for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
        if (fs::is_directory(root / mount)) limit = Tighter(limit, PathLimit(root / mount, group));
      }
    }
  }
  return limit;
}

long UsableCpus() {
#ifdef __EMSCRIPTEN__
  // A WebAssembly build runs on the one thread it is called on.
  return 1;
#else
  long cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  std::string cgroups;
  if (ReadText("/proc/self/cgroup", cgroups)) {
    cpus = Tighter(cpus, CgroupCpuLimit("/sys/fs/cgroup", cgroups));
  }
  return cpus < 1 ? 1 : cpus;
#endif
}

int ThreadsAsked(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  if (*end != '\0' || count < 1) return 0;
  return static_cast<int>(std::min<long>(count, INT_MAX));
}

int ThreadsToUse(int asked, int fallback, int most) {
  if (asked >= 1) return std::min(asked, most);
  return static_cast<int>(std::min<long>(UsableCpus(), fallback));
}

}  // namespace sylvaxis
