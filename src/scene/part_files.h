// The two part files that carry the records from growth to assembly, and the
// assembly of the scene file from them (its lines: scene_layout.h).
//
//   temp1.$$$   #declare <name>Branches =      temp2.$$$   #declare <name>Leaves =
//               union {                                    union {
//               <branch records>                           <leaf records>
//               <branchtexture>                            <leaftexture>
//               }                                          }
//
//   scene       // Created with Sylvaxis V1.0 - 3d Tree Generator. <credit>
//               <temp1.$$$> <temp2.$$$>
//               #declare <name>=
//               union {
//                object { <name>Branches }
//                object { <name>Leaves }
//               }
//               // End of Tree File
//
// Both part files stay on disk after the run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "ending/console.h"
#include "params/tree_parameters.h"
#include "scene/scene_layout.h"
#include "scene/text_files.h"

namespace sylvaxis {

inline constexpr const char* BranchPartFile = "temp1.$$$";
inline constexpr const char* LeafPartFile = "temp2.$$$";

// Said when another run holds the part files of the run's folder.
inline constexpr const char* kFolderBusyLine =
    "sylvaxis: another run is using temp1.$$$ and temp2.$$$ in this folder; waiting for it to "
    "end";

// Counts of records appended in this run.
struct RecordCounts {
  long long branches = 0;
  long long leaves = 0;
};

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

// Whoever follows the records as they are appended: called with the count
// of records so far, branch and leaf, after every `every` records; false
// asks for a break, raised at the record just appended.
struct RecordObserver {
  std::function<bool(long long records)> observe;
  long long every = 0;
  long long untilNext = 0;
};

// One run's part files and what it has written into them; too large for
// the stack (the files' buffers).
struct PartFiles {
  // Given by the run's owner: where the part files and a relative scene name
  // are made (a directory's descriptor, AT_FDCWD for the current folder),
  // where an empty scene name sends the scene, and whether the finished
  // scene's sync is left to the caller (durable_files.h, SYLVAXIS_SYNC).
  int folder = AT_FDCWD;
  int standardOutput = STDOUT_FILENO;
  bool syncLeftToCaller = false;
  // Whether the run is its process's only one (a program's): it may then use
  // what the process has one of, the thread beside the writing
  // (write_behind.h) for the scene's echo, and the ways out of the process
  // (a signal, a fault's exit), which remove a half-named scene.
  bool ownsProcess = false;
  RecordObserver observer;
  // The run's own.
  OutputFile branch;
  OutputFile leaf;
  RecordCounts counts;
  SceneInProgress scene;
  std::string pendingScene;  // the scene's temporary name, between its link and its rename
  int folderLock = -1;       // the folder, locked for the run (TakeFolder)
};

// Creates the branch part file and writes its header, then the leaf part
// file and its header. Both stay open for writing. A link standing at either
// name is replaced, never followed. First waits until no other run uses the
// part files of the run's folder, saying so on the console.
void OpenPartFiles(PartFiles& parts, Console& console, const TreeParameters& params);

// Appends one record line to the branch or the leaf part file.
void AppendBranchRecord(PartFiles& parts, std::string_view record);
void AppendLeafRecord(PartFiles& parts, std::string_view record);

// Writes each part file's texture line and closing brace and closes it,
// branch part file first.
void ClosePartFiles(PartFiles& parts, const TreeParameters& params);

// Writes the scene file (the standard output when the name is empty) from
// the two closed part files. The scene file is created only after both part
// files are open, so a missing part file leaves an older scene untouched.
void AssembleScene(PartFiles& parts, const std::string& sceneFileName,
                   const TreeParameters& params);

// Closes whatever of the run's files is still open and gives the folder
// back, after a run that ended, by a fault or not, in a process that goes
// on (a program leaves this to its end).
void ReleasePartFiles(PartFiles& parts);

// A line for the console when the scene file cannot be created where it is
// named because its folder does not exist, is no folder or cannot be
// written: the run goes on and ends in the runtime error it always did, but
// the user learns it before the tree grows. Empty when the folder is fine
// or the scene goes to the standard output.
std::string SceneFolderWarning(const PartFiles& parts, const std::string& sceneFileName);

// Refuses, through FailWith, a scene name that leads to a file the run
// reads, through links and other names of the same file: the scene would be
// written over it. Before the part files are made, the parameter file
// (`parameterFile`, empty when none was read; a relative name in the
// current folder); once they are made, the part files. Nothing is refused
// for the standard output.
void CheckSceneIsNotTheParameterFile(const PartFiles& parts, const std::string& sceneFileName,
                                     const std::string& parameterFile);
void CheckSceneIsNoPartFile(const PartFiles& parts, const std::string& sceneFileName);

// Bytes that the part files' folder and the scene's folder can still take,
// for a check of a tree's size before it grows; -1 where the file system
// does not say. The scene's is -1 for the standard output, and
// `sceneOnPartsDisk` says that both folders share one.
struct RoomForFiles {
  long long partsFree = -1;
  long long sceneFree = -1;
  bool sceneOnPartsDisk = false;
};
RoomForFiles RoomForRun(const PartFiles& parts, const std::string& sceneFileName);

// The line that ends a complete run: where the scene went, its record
// counts and the names it declares.
std::string SceneWrittenLine(const PartFiles& parts, const TreeParameters& params);

}  // namespace sylvaxis
