/*
 * Probes, makes, empties and removes the numbered folders that trees grow in, working through open
 * folder descriptors rather than full paths. The public functions that touch the disk open the
 * output folder afresh, step down from it by name and close what they opened on return, so no
 * state is kept between calls. A mark file decides ownership: MakeWorkFolder writes it, and
 * RemoveWorkFolder deletes nothing from a folder k that lacks it. MakeWorkFolder needs the name k
 * to be free, so an earlier folder there has to be removed first.
 */
#include "forest/work_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "forest/forest_layout.h"

namespace sylvaxis::forest {

namespace {

namespace fs = std::filesystem;

// A folder held open, closed when it goes.
struct Folder {
  int fd = -1;
  Folder() = default;
  explicit Folder(int opened) : fd(opened) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder(Folder&& other) noexcept : fd(other.fd) { other.fd = -1; }
  // Swapping hands the old descriptor to `other`, whose destructor closes it, so neither is leaked
  // nor closed twice.
  Folder& operator=(Folder&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Folder() {
    if (fd >= 0) close(fd);
  }
};

// With these flags a link or a plain file at the name makes the open fail, and the descriptor is
// not passed on to a program started by exec.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The output folder itself is opened as named (the user may name a link);
// everything below it is opened without following one.
Folder OpenOut(const fs::path& out) {
  return Folder(open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Folder OpenBelow(const Folder& parent, const std::string& name) {
  return Folder(openat(parent.fd, name.c_str(), kFolderFlags));
}

// What stands at `name` in `parent`: absent, a folder (opened, and then
// kOurs, whether or not it holds the mark), or anything else.
WorkFolderState Probe(const Folder& parent, const std::string& name, Folder& opened) {
  struct stat seen;
  if (fstatat(parent.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    // ENOENT alone counts as absent; another error, such as EACCES, gives kForeign, so what cannot
    // be examined is left alone.
    return errno == ENOENT ? WorkFolderState::kAbsent : WorkFolderState::kForeign;
  }
  if (!S_ISDIR(seen.st_mode)) return WorkFolderState::kForeign;
  // The name may have changed since the stat; a link put there meanwhile fails to open and is
  // reported as kForeign.
  opened = OpenBelow(parent, name);
  return opened.fd >= 0 ? WorkFolderState::kOurs : WorkFolderState::kForeign;
}

bool Marked(const Folder& work) {
  struct stat seen;
  return fstatat(work.fd, kWorkMarker, &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(seen.st_mode);
}

// Removes everything in `folder` but its mark, never following a link (a
// link is removed as the link it is). The first failure, if any.
Refusal EmptyFolder(const Folder& folder, bool keepMark) {
  // closedir closes the descriptor that fdopendir took, so a duplicate is listed and folder.fd
  // stays open for the removals below. Both share one read position, so a second listing through
  // the same Folder would start where this one ended.
  const int listing = dup(folder.fd);
  if (listing < 0) return SystemFault(errno);
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    const int error = errno;
    close(listing);
    return SystemFault(error);
  }
  std::vector<std::string> names;
  // The names are gathered before anything is removed, since deleting entries during a readdir
  // walk can disturb the walk.
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || (keepMark && name == kWorkMarker)) continue;
    names.push_back(name);
  }
  closedir(dir);
  int first = 0;
  for (const std::string& name : names) {
    struct stat seen;
    if (fstatat(folder.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int error = 0;
    if (S_ISDIR(seen.st_mode)) {
      const Folder inner = OpenBelow(folder, name);
      if (inner.fd < 0) {
        error = errno;
      } else if (const Refusal fault = EmptyFolder(inner, false)) {
        error = fault->cause.systemError;
      }
      if (error == 0 && unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) != 0) error = errno;
    } else if (unlinkat(folder.fd, name.c_str(), 0) != 0) {
      error = errno;
    }
    // An entry already gone is no failure. Others are noted and the loop goes on: if b of a, b and
    // c fails with EACCES, c is still removed and EACCES is returned.
    if (error != 0 && error != ENOENT && first == 0) first = error;
  }
  if (first != 0) return SystemFault(first);
  return std::nullopt;
}

}  // namespace

WorkFolderState ProbeWorkFolder(const fs::path& out, long k) {
  const Folder outFolder = OpenOut(out);
  if (outFolder.fd < 0) return WorkFolderState::kAbsent;
  Folder root, work;
  const WorkFolderState rootState = Probe(outFolder, kWorkFolder, root);
  if (rootState != WorkFolderState::kOurs) return rootState;
  const WorkFolderState state = Probe(root, std::to_string(k), work);
  if (state != WorkFolderState::kOurs) return state;
  return Marked(work) ? WorkFolderState::kOurs : WorkFolderState::kForeign;
}

Refusal CheckWorkRoot(const fs::path& out) {
  const Folder outFolder = OpenOut(out);
  // An output folder that cannot be opened is not refused here; MakeWorkFolder reports that error
  // itself.
  if (outFolder.fd < 0) return std::nullopt;
  Folder root;
  if (Probe(outFolder, kWorkFolder, root) != WorkFolderState::kForeign) return std::nullopt;
  return Refused((out / kWorkFolder).string() +
                 " is not a folder (a link or a file stands there); the forest grows its trees "
                 "in folders of its own there, and leaves it as it stands");
}

Refusal RemoveWorkFolder(const fs::path& out, long k) {
  const Folder outFolder = OpenOut(out);
  if (outFolder.fd < 0) return SystemFault(errno);
  Folder root, work;
  const std::string name = std::to_string(k);
  WorkFolderState state = Probe(outFolder, kWorkFolder, root);
  // Folder k is probed only through an opened root, so a foreign root falls through to the same
  // refusal as a foreign k.
  if (state == WorkFolderState::kOurs) state = Probe(root, name, work);
  if (state == WorkFolderState::kAbsent) return std::nullopt;
  if (state == WorkFolderState::kForeign || !Marked(work)) {
    return Refused(ForeignWorkFolderMessage(out, k));
  }
  if (Refusal fault = EmptyFolder(work, true)) return fault;
  // The mark has to go before the folder, which rmdir would otherwise refuse as not empty.
  if (unlinkat(work.fd, kWorkMarker, 0) != 0 && errno != ENOENT) return SystemFault(errno);
  if (unlinkat(root.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return SystemFault(errno);
  }
  return std::nullopt;
}

Refusal MakeWorkFolder(const fs::path& out, long k) {
  const Folder outFolder = OpenOut(out);
  if (outFolder.fd < 0) return SystemFault(errno);
  // The root is shared by all trees, so EEXIST is expected; if a file or link caused it, the open
  // below fails.
  if (mkdirat(outFolder.fd, kWorkFolder, 0777) != 0 && errno != EEXIST) return SystemFault(errno);
  const Folder root = OpenBelow(outFolder, kWorkFolder);
  if (root.fd < 0) return SystemFault(errno);
  const std::string name = std::to_string(k);
  if (mkdirat(root.fd, name.c_str(), 0777) != 0) return SystemFault(errno);
  const Folder work = OpenBelow(root, name);
  if (work.fd < 0) return SystemFault(errno);
  const int mark =
      openat(work.fd, kWorkMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (mark < 0) return SystemFault(errno);
  close(mark);
  return std::nullopt;
}

void RemoveWorkRootIfEmpty(const fs::path& out) {
  const Folder outFolder = OpenOut(out);
  // The result is ignored: the call fails harmlessly while another tree's folder remains inside.
  if (outFolder.fd >= 0) unlinkat(outFolder.fd, kWorkFolder, AT_REMOVEDIR);
}

std::string ForeignWorkFolderMessage(const fs::path& out, long k) {
  return WorkFolder(out, k).string() + " is not a work folder of this forest (it holds no " +
         kWorkMarker + "); it is left as it stands: move it away or choose another --out";
}

}  // namespace sylvaxis::forest
