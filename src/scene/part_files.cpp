#include "scene/part_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "ending/console.h"
#include "ending/console_text.h"
#include "ending/durable_files.h"
#include "ending/exit_guard.h"
#include "ending/fault.h"
#include "ending/file_errors.h"
#include "ending/program.h"
#include "ending/write_whole.h"
#include "scene/text_files.h"
#include "scene/write_behind.h"

namespace sylvaxis {

namespace {

constexpr FilePlaces kBranchWritePlaces{place::kCreateBranchPart, place::kWriteBranchPart,
                                        place::kCloseBranchPart};
constexpr FilePlaces kLeafWritePlaces{place::kCreateLeafPart, place::kWriteLeafPart,
                                      place::kCloseLeafPart};
constexpr FilePlaces kBranchReadPlaces{place::kOpenBranchPart, place::kReadBranchPart,
                                       place::kClosePartRead};
constexpr FilePlaces kLeafReadPlaces{place::kOpenLeafPart, place::kReadLeafPart,
                                     place::kClosePartRead};
constexpr FilePlaces kScenePlaces{place::kCreateScene, place::kWriteScene, place::kCloseScene};

// Records from one call of the observer to the next: at least one.
long long ObserverInterval(const RecordObserver& observer) {
  return observer.every < 1 ? 1 : observer.every;
}

// Tells the observer of every `every` records; a false answer is a break,
// raised at the record just appended.
void Appended(PartFiles& parts) {
  RecordObserver& observer = parts.observer;
  if (!observer.observe || --observer.untilNext > 0) return;
  observer.untilNext = ObserverInterval(observer);
  if (!observer.observe(parts.counts.branches + parts.counts.leaves)) RaiseFault(BreakFault());
}

// Whether the part files can hold a CR or a Ctrl-Z that is not a line end:
// only through the texts the user gave.
bool TextsMayBreakLines(const TreeParameters& params) {
  for (const std::string* text :
       {&params.name, &params.branchtexture, &params.leaftexture, &params.leafobject}) {
    if (text->find_first_of("\r\x1A") != std::string::npos) return true;
  }
  return false;
}

// Copies a part file into the scene. The line copy gives the part file byte
// for byte when its only CRs and Ctrl-Zs are its line ends and it is what
// this run wrote, so then its bytes are copied as they stand, without being
// read through the line scanner.
void CopyPartFile(InputFile& part, long long written, bool linesMayBreak, OutputFile& scene) {
  if (!linesMayBreak && InputFileSize(part) == written) {
    CopyBytes(part, scene);
  } else {
    CopyLines(part, scene);
  }
}

[[noreturn]] void FailOnScene(FileOperation operation, int error, FaultPlace where,
                              const std::string& name) {
  RuntimeError(RuntimeErrorCodeFor(operation, error), where, FaultCause{name.c_str(), error});
}

// Scene line 1.
std::string SceneOpeningLine() {
  std::string line(kGeneratorLineOpening);
  line.append(kProgramTitle).append(kGeneratorTitleEnd).append(kCredit);
  return line;
}

void WriteSceneTail(OutputFile& scene, const std::string& name) {
  for (const std::string& line : SceneTailLines(name)) WriteLine(scene, line);
}

void DropSceneInProgress(PartFiles& parts) {
  SceneInProgress& scene = parts.scene;
  // An echo beside that a run before in this process left is ended first.
  if (parts.branch.echoBeside) {
    int error;
    FinishEchoBeside(error);
    parts.branch.echoBeside = false;
  }
  // A failed echo has closed the descriptor itself.
  if (scene.fd >= 0 && parts.branch.echoFd == scene.fd) parts.branch.echoFd = -1;
  if (scene.fd >= 0 && parts.branch.echoError == 0) close(scene.fd);
  scene.fd = -1;
}

// Where the work beside the writing has a thread, the echo is copied there
// from the branch part file's own pages, read through a descriptor of its
// own on the very file the writer has open; false where there is none.
bool StartEchoBesideFrom(int branchFd, int sceneFd, long long opening) {
  if (!WritebackStartsBeside()) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(branchFd);
  const int readable = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (readable < 0) return false;
  struct stat writing, reading;
  const bool same = fstat(branchFd, &writing) == 0 && fstat(readable, &reading) == 0 &&
                    writing.st_dev == reading.st_dev && writing.st_ino == reading.st_ino;
  const bool started = same && StartEchoBeside(readable, sceneFd, opening);
  close(readable);
  return started;
}

// Starts the scene beside the file it replaces when the scene will hold the
// branch part file's bytes as they stand: a named file (not the standard
// output) that is new or a plain file, itself or through the links at its
// name (which stay: the file they point at is replaced, beside itself), and
// texts that put no CR or Ctrl-Z inside a line. Anything else (a device, a
// pipe or a terminal, through a link or not, a folder that is missing or
// cannot be written, a file system without unnamed files) leaves the
// assembly to copy as it always did, writing in place, and fail where it
// always failed.
void StartSceneInProgress(PartFiles& parts, const TreeParameters& params) {
  const std::string& name = params.file;
  if (name.empty() || TextsMayBreakLines(params) || parts.branch.written != 0) return;
  const std::string target = OutputTargetOf(name, parts.folder);
  if (target.empty()) return;
  const int fd = CreateUnnamedBeside(target, parts.folder);
  if (fd < 0) return;
  const std::string opening = SceneOpeningLine() + "\r\n";
  if (WriteWhole(fd, opening.data(), opening.size()) != 0) {
    close(fd);
    return;
  }
  parts.scene = {fd, name, target, static_cast<long long>(opening.size()), {}};
  parts.branch.echoFd = fd;
  parts.branch.echoStart = parts.scene.opening;
  parts.branch.echoBeside =
      parts.ownsProcess && StartEchoBesideFrom(parts.branch.fd, fd, parts.scene.opening);
}

// The scene's temporary name between its link and its rename, for the ways
// out of the run (a fault, a break, a signal), which remove it: a plain
// array, since a signal handler may only unlink.
char pendingSceneName[4096];
volatile sig_atomic_t sceneNamePending = 0;

volatile sig_atomic_t pendingSceneFolder = AT_FDCWD;

void RemovePendingScene() {
  if (sceneNamePending) unlinkat(pendingSceneFolder, pendingSceneName, 0);
  sceneNamePending = 0;
}

// The same for the run itself, when it goes on after a fault.
void RemovePendingScene(PartFiles& parts) {
  if (!parts.pendingScene.empty()) unlinkat(parts.folder, parts.pendingScene.c_str(), 0);
  parts.pendingScene.clear();
  if (parts.ownsProcess) sceneNamePending = 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The branch part file, as it is read now, is the one this run closed and
// has not changed since: its size, and its times of change to the
// nanosecond.
bool UnchangedSinceClosed(const struct stat& now, const struct stat& closed) {
  return SameFile(now, closed) && now.st_size == closed.st_size &&
         now.st_mtim.tv_sec == closed.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == closed.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == closed.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == closed.st_ctim.tv_nsec;
}

// Gives the finished scene its name: synced, linked to a temporary name
// beside the file it replaces, renamed over that file, the folder synced.
// False, with the file dropped and nothing left on disk, when it cannot be
// named (no way to link an unnamed file here), so that the caller writes the
// scene by copying.
bool CommitSceneInProgress(PartFiles& parts, const std::string& name, const struct stat* replaced) {
  SceneInProgress& scene = parts.scene;
  const std::string& target = scene.target;
  // A file of that name keeps its permissions, as it did when it was
  // written over; the rename alone would give the new file the umask's.
  if (replaced != nullptr) fchmod(scene.fd, replaced->st_mode & 07777);
  // A caller that syncs the scenes of many runs together (the forest) syncs
  // this one too, and its folder.
  const bool synced = !parts.syncLeftToCaller;
  if (const int error = synced ? SyncFile(scene.fd) : 0; error != 0) {
    FailOnScene(FileOperation::kClose, error, place::kCloseScene, name);
  }
  std::string temporary;
  if (NameUnnamedBeside(scene.fd, target, temporary, parts.folder) != 0 ||
      temporary.size() >= sizeof pendingSceneName) {
    if (!temporary.empty()) unlinkat(parts.folder, temporary.c_str(), 0);
    DropSceneInProgress(parts);
    return false;
  }
  parts.pendingScene = temporary;
  if (parts.ownsProcess) {
    static const bool registered = (RegisterExitRestore(RemovePendingScene), true);
    (void)registered;
    std::memcpy(pendingSceneName, temporary.c_str(), temporary.size() + 1);
    pendingSceneFolder = parts.folder;
    sceneNamePending = 1;
  }
  const int fd = scene.fd;
  scene.fd = -1;
  if (close(fd) != 0 && errno != EINTR) {
    FailOnScene(FileOperation::kClose, errno, place::kCloseScene, name);
  }
  if (renameat(parts.folder, temporary.c_str(), parts.folder, target.c_str()) != 0) {
    const int error = errno;
    RemovePendingScene(parts);
    FailOnScene(FileOperation::kCreate, error, place::kCreateScene, name);
  }
  parts.pendingScene.clear();
  if (parts.ownsProcess) sceneNamePending = 0;
  if (const int error = synced ? SyncFolderOf(target, parts.folder) : 0; error != 0) {
    FailOnScene(FileOperation::kClose, error, place::kCloseScene, name);
  }
  return true;
}

// Writes the scene by copying both part files, as the assembly always can.
void AssembleByCopy(PartFiles& parts, InputFile& branch, InputFile& leaf,
                    const std::string& sceneFileName, const TreeParameters& params) {
  auto scene = std::make_unique<OutputFile>();
  if (sceneFileName.empty()) {
    UseStandardOutput(*scene, kScenePlaces, parts.standardOutput);
  } else {
    CreateOutputFile(*scene, sceneFileName, LinkPolicy::kFollow, kScenePlaces, parts.folder);
  }
  WriteLine(*scene, SceneOpeningLine());
  const bool linesMayBreak = TextsMayBreakLines(params);
  CopyPartFile(branch, parts.branch.written, linesMayBreak, *scene);
  CopyPartFile(leaf, parts.leaf.written, linesMayBreak, *scene);
  WriteSceneTail(*scene, params.name);
  CloseInputFile(branch);
  CloseInputFile(leaf);
  CloseOutputFile(*scene);
}

// Finishes the scene that grew with the tree, when it holds what the copy
// would give: the branch part file unchanged since this run closed it, and
// the scene's name still leading to the file it was started beside. A plain
// file there is checked as writing over it would be; one that cannot be
// written over is left to the copy, which fails on it as it always did.
enum class FromGrowth {
  kDone,
  kCopy,        // the copy writes the scene; both part files are still open
  kCopyAfresh,  // the same, but both part files are closed
};
FromGrowth AssembleFromGrowth(PartFiles& parts, InputFile& branch, InputFile& leaf,
                              const std::string& name, const TreeParameters& params) {
  SceneInProgress& scene = parts.scene;
  if (scene.fd < 0 || name != scene.name || TextsMayBreakLines(params) ||
      parts.branch.echoError != 0 || parts.branch.echoed != parts.branch.written) {
    return FromGrowth::kCopy;
  }
  struct stat branchNow, leafNow, named;
  if (fstat(branch.fd, &branchNow) != 0 || fstat(leaf.fd, &leafNow) != 0 ||
      !UnchangedSinceClosed(branchNow, scene.branchAsClosed)) {
    return FromGrowth::kCopy;
  }
  const struct stat* replaced = nullptr;
  if (OutputTargetOf(name, parts.folder) != scene.target) return FromGrowth::kCopy;
  if (fstatat(parts.folder, scene.target.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(named.st_mode)) return FromGrowth::kCopy;
    // A part file named as the scene is read while the scene is written.
    if (SameFile(named, branchNow) || SameFile(named, leafNow)) return FromGrowth::kCopy;
    if (faccessat(parts.folder, scene.target.c_str(), W_OK, AT_EACCESS) != 0) {
      return FromGrowth::kCopy;
    }
    replaced = &named;
  } else if (errno != ENOENT) {
    return FromGrowth::kCopy;
  }
  auto out = std::make_unique<OutputFile>();
  ContinueOutputFile(*out, scene.fd, name, scene.opening + parts.branch.written, kScenePlaces);
  // What the echo started on the way is not started again.
  out->writebackAt = scene.opening + parts.branch.echoWritebackAt;
  CopyPartFile(leaf, parts.leaf.written, false, *out);
  WriteSceneTail(*out, params.name);
  FlushOutputFile(*out);
  CloseInputFile(branch);
  CloseInputFile(leaf);
  return CommitSceneInProgress(parts, name, replaced) ? FromGrowth::kDone : FromGrowth::kCopyAfresh;
}

// A part file's declaration and the opening of its union.
void WriteDeclarationHeader(OutputFile& file, const std::string& name, std::string_view suffix) {
  WriteText(file, kDeclarationOpening);
  WriteText(file, name);
  WriteLine(file, suffix);
  WriteLine(file, kUnionOpening);
}

// The part files have fixed names, so two runs in one folder would write
// into each other's. The folder itself is locked for the rest of the run
// (a program's lock goes with the process): a second run waits, and says
// so, before it touches a file. Runs in different folders never wait for
// each other.
void TakeFolder(PartFiles& parts, Console& console) {
  if (parts.folderLock >= 0) return;
  const int folder = openat(parts.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;  // an unreadable folder cannot be locked; nothing shares it then
  parts.folderLock = folder;
  if (flock(folder, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) return;
  ConsoleLine(console, kFolderBusyLine);
  while (flock(folder, LOCK_EX) != 0) {
    if (errno != EINTR) return;
    ActOnPendingBreak(console);
  }
}

}  // namespace

void OpenPartFiles(PartFiles& parts, Console& console, const TreeParameters& params) {
  TakeFolder(parts, console);
  // A run before on these part files may have left one.
  DropSceneInProgress(parts);
  parts.counts = {};
  parts.observer.untilNext = ObserverInterval(parts.observer);
  CreateOutputFile(parts.branch, BranchPartFile, LinkPolicy::kReplace, kBranchWritePlaces,
                   parts.folder);
  WriteDeclarationHeader(parts.branch, params.name, kBranchesDeclared);
  CreateOutputFile(parts.leaf, LeafPartFile, LinkPolicy::kReplace, kLeafWritePlaces, parts.folder);
  WriteDeclarationHeader(parts.leaf, params.name, kLeavesDeclared);
  StartSceneInProgress(parts, params);
}

void AppendBranchRecord(PartFiles& parts, std::string_view record) {
  WriteLine(parts.branch, record);
  ++parts.counts.branches;
  Appended(parts);
}

void AppendLeafRecord(PartFiles& parts, std::string_view record) {
  WriteLine(parts.leaf, record);
  ++parts.counts.leaves;
  Appended(parts);
}

void ClosePartFiles(PartFiles& parts, const TreeParameters& params) {
  WriteLine(parts.branch, params.branchtexture);
  WriteLine(parts.branch, kUnionClosing);
  FlushOutputFile(parts.branch);
  FinishEcho(parts.branch);
  if (parts.scene.fd >= 0 &&
      (parts.branch.echoError != 0 || fstat(parts.branch.fd, &parts.scene.branchAsClosed) != 0)) {
    DropSceneInProgress(parts);
  }
  parts.branch.echoFd = -1;
  CloseOutputFile(parts.branch);
  WriteLine(parts.leaf, params.leaftexture);
  WriteLine(parts.leaf, kUnionClosing);
  CloseOutputFile(parts.leaf);
}

void AssembleScene(PartFiles& parts, const std::string& sceneFileName,
                   const TreeParameters& params) {
  auto branch = std::make_unique<InputFile>();
  auto leaf = std::make_unique<InputFile>();
  OpenInputFile(*branch, BranchPartFile, kBranchReadPlaces, parts.folder);
  OpenInputFile(*leaf, LeafPartFile, kLeafReadPlaces, parts.folder);
  switch (AssembleFromGrowth(parts, *branch, *leaf, sceneFileName, params)) {
    case FromGrowth::kDone:
      return;
    case FromGrowth::kCopy:
      DropSceneInProgress(parts);
      break;
    case FromGrowth::kCopyAfresh:
      OpenInputFile(*branch, BranchPartFile, kBranchReadPlaces, parts.folder);
      OpenInputFile(*leaf, LeafPartFile, kLeafReadPlaces, parts.folder);
      break;
  }
  AssembleByCopy(parts, *branch, *leaf, sceneFileName, params);
}

void ReleasePartFiles(PartFiles& parts) {
  RemovePendingScene(parts);
  DropSceneInProgress(parts);
  for (OutputFile* file : {&parts.branch, &parts.leaf}) {
    if (file->fd >= 0 && file->ownsDescriptor) close(file->fd);
    file->fd = -1;
  }
  if (parts.folderLock >= 0) close(parts.folderLock);
  parts.folderLock = -1;
}

namespace {

// Whether the scene's name (in `folder`) leads to the very file `other`
// names (in `otherFolder`).
bool SceneLeadsTo(int folder, const std::string& sceneFileName, int otherFolder,
                  const std::string& other) {
  struct stat scene, input;
  return fstatat(folder, sceneFileName.c_str(), &scene, 0) == 0 &&
         fstatat(otherFolder, other.c_str(), &input, 0) == 0 && SameFile(scene, input);
}

[[noreturn]] void FailOnInput(const char* what, const std::string& name) {
  FailWith(std::string("file names ") + what + ConsoleEscaped(name) +
           ": the scene would be written over it");
}

// The bytes a file system still gives this user at `path` (in `folder`); -1
// where it does not say.
long long FreeBytesAt(int folder, const std::string& path, dev_t& device) {
  struct statvfs room;
  struct stat status;
  const int fd = openat(folder, path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool known = fstatvfs(fd, &room) == 0 && fstat(fd, &status) == 0;
  close(fd);
  if (!known) return -1;
  device = status.st_dev;
  // The blocks kept back for the administrator are hers to fill.
  const unsigned long long blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
  const unsigned long long size = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
  constexpr unsigned long long kMost = 1ULL << 62;
  if (size != 0 && blocks > kMost / size) return static_cast<long long>(kMost);
  return static_cast<long long>(blocks * size);
}

}  // namespace

void CheckSceneIsNotTheParameterFile(const PartFiles& parts, const std::string& sceneFileName,
                                     const std::string& parameterFile) {
  if (sceneFileName.empty() || parameterFile.empty()) return;
  if (SceneLeadsTo(parts.folder, sceneFileName, AT_FDCWD, parameterFile))
    FailOnInput("the parameter file, ", parameterFile);
}

void CheckSceneIsNoPartFile(const PartFiles& parts, const std::string& sceneFileName) {
  if (sceneFileName.empty()) return;
  for (const char* part : {BranchPartFile, LeafPartFile}) {
    if (SceneLeadsTo(parts.folder, sceneFileName, parts.folder, part)) {
      FailOnInput("the part file ", part);
    }
  }
}

RoomForFiles RoomForRun(const PartFiles& parts, const std::string& sceneFileName) {
  RoomForFiles room;
  dev_t partsDevice = 0;
  room.partsFree = FreeBytesAt(parts.folder, ".", partsDevice);
  if (sceneFileName.empty()) return room;
  const std::string target = OutputTargetOf(sceneFileName, parts.folder);
  dev_t sceneDevice = 0;
  room.sceneFree =
      FreeBytesAt(parts.folder, FolderOf(target.empty() ? sceneFileName : target), sceneDevice);
  room.sceneOnPartsDisk = room.partsFree >= 0 && room.sceneFree >= 0 && sceneDevice == partsDevice;
  return room;
}

std::string SceneFolderWarning(const PartFiles& parts, const std::string& sceneFileName) {
  if (sceneFileName.empty()) return "";
  const std::string folder = FolderOf(sceneFileName);
  const char* problem = nullptr;
  struct stat status;
  if (fstatat(parts.folder, folder.c_str(), &status, 0) != 0) {
    problem = errno == ENOENT || errno == ENOTDIR ? "does not exist" : "cannot be reached";
  } else if (!S_ISDIR(status.st_mode)) {
    problem = "is not a folder";
  } else if (faccessat(parts.folder, folder.c_str(), W_OK | X_OK, 0) != 0) {
    problem = "cannot be written";
  }
  if (problem == nullptr) return "";
  return "sylvaxis: the scene file's folder, " + ConsoleEscaped(folder) + ", " + problem +
         ": the tree will grow, but " + ConsoleEscaped(sceneFileName) + " cannot be written";
}

std::string SceneWrittenLine(const PartFiles& parts, const TreeParameters& params) {
  const RecordCounts counts = parts.counts;
  const std::string name = ConsoleEscaped(params.name);
  return "sylvaxis: wrote " +
         (params.file.empty() ? std::string("the scene to the standard output")
                              : ConsoleEscaped(params.file)) +
         ": " + std::to_string(counts.branches) + " branch records and " +
         std::to_string(counts.leaves) + " leaf records, declaring " + name + "Branches, " + name +
         "Leaves and " + name;
}

}  // namespace sylvaxis
