// The forest's work folders, OUT/work/k, made and removed so that nothing
// the forest did not make is ever removed. Each work folder it makes holds
// its mark (kWorkMarker); a folder without it, a link, or a file at either
// name is left as it stands and the tree is refused. No link is followed on
// the way: every step opens the next folder relative to the last one, with
// O_NOFOLLOW, and removes relative to a folder it holds open.
#pragma once

#include <filesystem>
#include <string>

#include "forest/forest_fault.h"

namespace sylvaxis::forest {

enum class WorkFolderState {
  kAbsent,   // nothing stands at OUT/work/k (or at OUT/work)
  kOurs,     // a folder with the forest's mark
  kForeign,  // anything else: never touched
};

// What stands at OUT/work/k.
WorkFolderState ProbeWorkFolder(const std::filesystem::path& out, long k);

// The refusal of an OUT/work that is a link or not a folder.
Refusal CheckWorkRoot(const std::filesystem::path& out);

// Removes OUT/work/k when it is the forest's own (its mark last, so a removal
// cut short still leaves a marked folder). Nothing when nothing is left at
// that name; the refusal (ForeignWorkFolderMessage) when what stands there
// is not the forest's (it is left untouched); else the system's error.
Refusal RemoveWorkFolder(const std::filesystem::path& out, long k);

// Makes OUT/work (when missing) and a new OUT/work/k with its mark; the
// system's error when it cannot (EEXIST when something stands at
// OUT/work/k).
Refusal MakeWorkFolder(const std::filesystem::path& out, long k);

// Removes OUT/work when it is an empty folder.
void RemoveWorkRootIfEmpty(const std::filesystem::path& out);

// "OUT/work/k is not a work folder of this forest (...); it is left as it
// stands": the refusal, naming the folder.
std::string ForeignWorkFolderMessage(const std::filesystem::path& out, long k);

}  // namespace sylvaxis::forest
