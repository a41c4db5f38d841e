#include "scene/part_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "ending/break_request.h"
#include "ending/console.h"
#include "ending/console_text.h"
#include "ending/program.h"
#include "scene/text_files.h"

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

// The buffers live for the run; they are too large for the stack.
struct PartFiles {
  OutputFile branch;
  OutputFile leaf;
  RecordCounts counts;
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
  parts.counts = {};
  CreateOutputFile(parts.branch, BranchPartFile, LinkPolicy::kReplace, kBranchWritePlaces);
  WriteDeclarationHeader(parts.branch, params.name, kBranchesDeclared);
  CreateOutputFile(parts.leaf, LeafPartFile, LinkPolicy::kReplace, kLeafWritePlaces);
  WriteDeclarationHeader(parts.leaf, params.name, kLeavesDeclared);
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
  CloseOutputFile(parts.branch);
  WriteLine(parts.leaf, params.leaftexture);
  WriteLine(parts.leaf, kUnionClosing);
  CloseOutputFile(parts.leaf);
}

void AssembleScene(const std::string& sceneFileName, const TreeParameters& params) {
  auto branch = std::make_unique<InputFile>();
  auto leaf = std::make_unique<InputFile>();
  auto scene = std::make_unique<OutputFile>();
  OpenInputFile(*branch, BranchPartFile, kBranchReadPlaces);
  OpenInputFile(*leaf, LeafPartFile, kLeafReadPlaces);
  if (sceneFileName.empty()) {
    UseStandardOutput(*scene, kScenePlaces);
  } else {
    CreateOutputFile(*scene, sceneFileName, LinkPolicy::kFollow, kScenePlaces);
  }
  WriteText(*scene, kGeneratorLineOpening);
  WriteText(*scene, kProgramTitle);
  WriteText(*scene, kGeneratorTitleEnd);
  WriteLine(*scene, kCredit);
  const bool linesMayBreak = TextsMayBreakLines(params);
  CopyPartFile(*branch, Parts().branch.written, linesMayBreak, *scene);
  CopyPartFile(*leaf, Parts().leaf.written, linesMayBreak, *scene);
  for (const std::string& line : SceneTailLines(params.name)) WriteLine(*scene, line);
  CloseInputFile(*branch);
  CloseInputFile(*leaf);
  CloseOutputFile(*scene);
}

RecordCounts PartFileRecordCounts() {
  return Parts().counts;
}

std::string SceneFolderWarning(const std::string& sceneFileName) {
  if (sceneFileName.empty()) return "";
  const size_t slash = sceneFileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : sceneFileName.substr(0, slash);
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
