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

#include "ending/break_request.h"
#include "ending/console.h"
#include "ending/console_text.h"
#include "ending/durable_files.h"
#include "ending/exit_guard.h"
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

// The scene written while the tree grows: a file with no name yet in the
// scene's folder, which takes the comment line and then, as the branch part
// file's echo, every byte that file takes. The assembly then adds only the
// leaf part file and the tail, syncs it and renames it over the scene's
// name. Where that cannot give the scene the bytes the copy gives, it is
// dropped and the assembly copies both part files as it always did.
struct SceneInProgress {
  int fd = -1;
  std::string name;               // the scene file name it was made for
  std::string target;             // the file it replaces: the name, or where a link there points
  long long opening = 0;          // bytes of the comment line
  struct stat branchAsClosed {};  // the branch part file as this run closed it
};

// The buffers live for the run; they are too large for the stack.
struct PartFiles {
  OutputFile branch;
  OutputFile leaf;
  RecordCounts counts;
  SceneInProgress scene;
};

// Whoever follows the records as they are appended.
struct RecordObserver {
  void (*observe)(long long records) = nullptr;
  long long every = 0;
  long long untilNext = 0;
};
RecordObserver observer;

void Appended(const RecordCounts& counts) {
  if (observer.observe == nullptr || --observer.untilNext > 0) return;
  observer.untilNext = observer.every;
  observer.observe(counts.branches + counts.leaves);
}

PartFiles& Parts() {
  static const std::unique_ptr<PartFiles> parts = std::make_unique<PartFiles>();
  return *parts;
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
  const std::string target = OutputTargetOf(name);
  if (target.empty()) return;
  const int fd = CreateUnnamedBeside(target);
  if (fd < 0) return;
  const std::string opening = SceneOpeningLine() + "\r\n";
  if (WriteWhole(fd, opening.data(), opening.size()) != 0) {
    close(fd);
    return;
  }
  parts.scene = {fd, name, target, static_cast<long long>(opening.size()), {}};
  parts.branch.echoFd = fd;
  parts.branch.echoStart = parts.scene.opening;
  parts.branch.echoBeside = StartEchoBesideFrom(parts.branch.fd, fd, parts.scene.opening);
}

// The scene's temporary name between its link and its rename, for the ways
// out of the run (a fault, a break, a signal), which remove it: a plain
// array, since a signal handler may only unlink.
char pendingSceneName[4096];
volatile sig_atomic_t sceneNamePending = 0;

void RemovePendingScene() {
  if (sceneNamePending) unlink(pendingSceneName);
  sceneNamePending = 0;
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
  const bool synced = !SyncLeftToCaller();
  if (const int error = synced ? SyncFile(scene.fd) : 0; error != 0) {
    FailOnScene(FileOperation::kClose, error, place::kCloseScene, name);
  }
  std::string temporary;
  if (NameUnnamedBeside(scene.fd, target, temporary) != 0 ||
      temporary.size() >= sizeof pendingSceneName) {
    if (!temporary.empty()) unlink(temporary.c_str());
    DropSceneInProgress(parts);
    return false;
  }
  static const bool registered = (RegisterExitRestore(RemovePendingScene), true);
  (void)registered;
  std::memcpy(pendingSceneName, temporary.c_str(), temporary.size() + 1);
  sceneNamePending = 1;
  const int fd = scene.fd;
  scene.fd = -1;
  if (close(fd) != 0 && errno != EINTR) {
    FailOnScene(FileOperation::kClose, errno, place::kCloseScene, name);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    RemovePendingScene();
    FailOnScene(FileOperation::kCreate, error, place::kCreateScene, name);
  }
  sceneNamePending = 0;
  if (const int error = synced ? SyncFolderOf(target) : 0; error != 0) {
    FailOnScene(FileOperation::kClose, error, place::kCloseScene, name);
  }
  return true;
}

// Writes the scene by copying both part files, as the assembly always can.
void AssembleByCopy(InputFile& branch, InputFile& leaf, const std::string& sceneFileName,
                    const TreeParameters& params) {
  auto scene = std::make_unique<OutputFile>();
  if (sceneFileName.empty()) {
    UseStandardOutput(*scene, kScenePlaces);
  } else {
    CreateOutputFile(*scene, sceneFileName, LinkPolicy::kFollow, kScenePlaces);
  }
  WriteLine(*scene, SceneOpeningLine());
  const bool linesMayBreak = TextsMayBreakLines(params);
  CopyPartFile(branch, Parts().branch.written, linesMayBreak, *scene);
  CopyPartFile(leaf, Parts().leaf.written, linesMayBreak, *scene);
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
FromGrowth AssembleFromGrowth(InputFile& branch, InputFile& leaf, const std::string& name,
                              const TreeParameters& params) {
  PartFiles& parts = Parts();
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
  if (OutputTargetOf(name) != scene.target) return FromGrowth::kCopy;
  if (lstat(scene.target.c_str(), &named) == 0) {
    if (!S_ISREG(named.st_mode)) return FromGrowth::kCopy;
    // A part file named as the scene is read while the scene is written.
    if (SameFile(named, branchNow) || SameFile(named, leafNow)) return FromGrowth::kCopy;
    if (faccessat(AT_FDCWD, scene.target.c_str(), W_OK, AT_EACCESS) != 0) return FromGrowth::kCopy;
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
// (the lock goes with the process): a second run waits, and says so, before
// it touches a file. Runs in different folders never wait for each other.
void TakeFolder() {
  static int folder = -1;
  if (folder >= 0) return;
  folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;  // an unreadable folder cannot be locked; nothing shares it then
  if (flock(folder, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) return;
  ConsoleLine(kFolderBusyLine);
  while (flock(folder, LOCK_EX) != 0) {
    if (errno != EINTR) return;
    if (BreakRequested()) ActOnBreak();
  }
}

}  // namespace

void OpenPartFiles(const TreeParameters& params) {
  TakeFolder();
  PartFiles& parts = Parts();
  // A run before in this process (the tests') may have left one.
  DropSceneInProgress(parts);
  parts.counts = {};
  CreateOutputFile(parts.branch, BranchPartFile, LinkPolicy::kReplace, kBranchWritePlaces);
  WriteDeclarationHeader(parts.branch, params.name, kBranchesDeclared);
  CreateOutputFile(parts.leaf, LeafPartFile, LinkPolicy::kReplace, kLeafWritePlaces);
  WriteDeclarationHeader(parts.leaf, params.name, kLeavesDeclared);
  StartSceneInProgress(parts, params);
}

void AppendBranchRecord(std::string_view record) {
  PartFiles& parts = Parts();
  WriteLine(parts.branch, record);
  ++parts.counts.branches;
  Appended(parts.counts);
}

void AppendLeafRecord(std::string_view record) {
  PartFiles& parts = Parts();
  WriteLine(parts.leaf, record);
  ++parts.counts.leaves;
  Appended(parts.counts);
}

void ClosePartFiles(const TreeParameters& params) {
  PartFiles& parts = Parts();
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

void AssembleScene(const std::string& sceneFileName, const TreeParameters& params) {
  auto branch = std::make_unique<InputFile>();
  auto leaf = std::make_unique<InputFile>();
  OpenInputFile(*branch, BranchPartFile, kBranchReadPlaces);
  OpenInputFile(*leaf, LeafPartFile, kLeafReadPlaces);
  switch (AssembleFromGrowth(*branch, *leaf, sceneFileName, params)) {
    case FromGrowth::kDone:
      return;
    case FromGrowth::kCopy:
      DropSceneInProgress(Parts());
      break;
    case FromGrowth::kCopyAfresh:
      OpenInputFile(*branch, BranchPartFile, kBranchReadPlaces);
      OpenInputFile(*leaf, LeafPartFile, kLeafReadPlaces);
      break;
  }
  AssembleByCopy(*branch, *leaf, sceneFileName, params);
}

namespace {

// Whether the scene's name leads to the very file `other` names.
bool SceneLeadsTo(const std::string& sceneFileName, const std::string& other) {
  struct stat scene, input;
  return stat(sceneFileName.c_str(), &scene) == 0 && stat(other.c_str(), &input) == 0 &&
         SameFile(scene, input);
}

[[noreturn]] void FailOnInput(const char* what, const std::string& name) {
  FailWith(std::string("file names ") + what + ConsoleEscaped(name) +
           ": the scene would be written over it");
}

// The bytes a file system still gives this user; -1 where it does not say.
long long FreeBytesAt(const std::string& folder, dev_t& device) {
  struct statvfs room;
  struct stat status;
  if (statvfs(folder.c_str(), &room) != 0 || stat(folder.c_str(), &status) != 0) return -1;
  device = status.st_dev;
  // The blocks kept back for the administrator are hers to fill.
  const unsigned long long blocks = geteuid() == 0 ? room.f_bfree : room.f_bavail;
  const unsigned long long size = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
  constexpr unsigned long long kMost = 1ULL << 62;
  if (size != 0 && blocks > kMost / size) return static_cast<long long>(kMost);
  return static_cast<long long>(blocks * size);
}

}  // namespace

void CheckSceneIsNotTheParameterFile(const std::string& sceneFileName,
                                     const std::string& parameterFile) {
  if (sceneFileName.empty() || parameterFile.empty()) return;
  if (SceneLeadsTo(sceneFileName, parameterFile))
    FailOnInput("the parameter file, ", parameterFile);
}

void CheckSceneIsNoPartFile(const std::string& sceneFileName) {
  if (sceneFileName.empty()) return;
  for (const char* part : {BranchPartFile, LeafPartFile}) {
    if (SceneLeadsTo(sceneFileName, part)) FailOnInput("the part file ", part);
  }
}

RoomForFiles RoomForRun(const std::string& sceneFileName) {
  RoomForFiles room;
  dev_t partsDevice = 0;
  room.partsFree = FreeBytesAt(".", partsDevice);
  if (sceneFileName.empty()) return room;
  const std::string target = OutputTargetOf(sceneFileName);
  dev_t sceneDevice = 0;
  room.sceneFree = FreeBytesAt(FolderOf(target.empty() ? sceneFileName : target), sceneDevice);
  room.sceneOnPartsDisk = room.partsFree >= 0 && room.sceneFree >= 0 && sceneDevice == partsDevice;
  return room;
}

RecordCounts PartFileRecordCounts() {
  return Parts().counts;
}

std::string SceneFolderWarning(const std::string& sceneFileName) {
  if (sceneFileName.empty()) return "";
  const std::string folder = FolderOf(sceneFileName);
  const char* problem = nullptr;
  struct stat status;
  if (stat(folder.c_str(), &status) != 0) {
    problem = errno == ENOENT || errno == ENOTDIR ? "does not exist" : "cannot be reached";
  } else if (!S_ISDIR(status.st_mode)) {
    problem = "is not a folder";
  } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
    problem = "cannot be written";
  }
  if (problem == nullptr) return "";
  return "sylvaxis: the scene file's folder, " + ConsoleEscaped(folder) + ", " + problem +
         ": the tree will grow, but " + ConsoleEscaped(sceneFileName) + " cannot be written";
}

std::string SceneWrittenLine(const TreeParameters& params) {
  const RecordCounts counts = PartFileRecordCounts();
  const std::string name = ConsoleEscaped(params.name);
  return "sylvaxis: wrote " +
         (params.file.empty() ? std::string("the scene to the standard output")
                              : ConsoleEscaped(params.file)) +
         ": " + std::to_string(counts.branches) + " branch records and " +
         std::to_string(counts.leaves) + " leaf records, declaring " + name + "Branches, " + name +
         "Leaves and " + name;
}

void ObserveRecords(void (*observe)(long long records), long long every) {
  observer = RecordObserver{observe, every < 1 ? 1 : every, every < 1 ? 1 : every};
}

}  // namespace sylvaxis
