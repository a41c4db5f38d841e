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

#include <string>
#include <string_view>

#include "params/tree_parameters.h"
#include "scene/scene_layout.h"

namespace sylvaxis {

inline constexpr const char* BranchPartFile = "temp1.$$$";
inline constexpr const char* LeafPartFile = "temp2.$$$";

// Said when another run holds the part files of the current folder.
inline constexpr const char* kFolderBusyLine =
    "sylvaxis: another run is using temp1.$$$ and temp2.$$$ in this folder; waiting for it to "
    "end";

// Creates the branch part file and writes its header, then the leaf part
// file and its header. Both stay open for writing. A link standing at either
// name is replaced, never followed. First waits until no other run uses the
// part files of the current folder.
void OpenPartFiles(const TreeParameters& params);

// Appends one record line to the branch or the leaf part file.
void AppendBranchRecord(std::string_view record);
void AppendLeafRecord(std::string_view record);

// Writes each part file's texture line and closing brace and closes it,
// branch part file first.
void ClosePartFiles(const TreeParameters& params);

// Writes the scene file (the standard output when the name is empty) from
// the two closed part files. The scene file is created only after both part
// files are open, so a missing part file leaves an older scene untouched.
void AssembleScene(const std::string& sceneFileName, const TreeParameters& params);

// A line for the console when the scene file cannot be created where it is
// named because its folder does not exist, is no folder or cannot be
// written: the run goes on and ends in the runtime error it always did, but
// the user learns it before the tree grows. Empty when the folder is fine
// or the scene goes to the standard output.
std::string SceneFolderWarning(const std::string& sceneFileName);

// Refuses, through FailWith, a scene name that leads to a file the run
// reads, through links and other names of the same file: the scene would be
// written over it. Before the part files are made, the parameter file
// (`parameterFile`, empty when none was read); once they are made, the part
// files. Nothing is refused for the standard output.
void CheckSceneIsNotTheParameterFile(const std::string& sceneFileName,
                                     const std::string& parameterFile);
void CheckSceneIsNoPartFile(const std::string& sceneFileName);

// Bytes that the part files' folder (the current one) and the scene's
// folder can still take, for a check of a tree's size before it grows; -1
// where the file system does not say. The scene's is -1 for the standard
// output, and `sceneOnPartsDisk` says that both folders share one.
struct RoomForFiles {
  long long partsFree = -1;
  long long sceneFree = -1;
  bool sceneOnPartsDisk = false;
};
RoomForFiles RoomForRun(const std::string& sceneFileName);

// Counts of records appended in this run.
struct RecordCounts {
  long long branches = 0;
  long long leaves = 0;
};
RecordCounts PartFileRecordCounts();

// The line that ends a complete run: where the scene went, its record
// counts and the names it declares.
std::string SceneWrittenLine(const TreeParameters& params);

// From now on `observe` is called with the count of records appended so
// far, branch and leaf, after every `every` records; nullptr stops it. A
// run that shows its progress elsewhere than in the preview (the Studio)
// asks for it.
void ObserveRecords(void (*observe)(long long records), long long every);

}  // namespace sylvaxis
