// Files that survive a power cut once they stand under their own name. A file
// is written under a temporary name of its own in its target folder, synced,
// renamed over the target, and then the folder is synced, so that after a
// crash the name holds either the old bytes or all of the new ones, never an
// empty or partial file. The grower's tools (the mesh converter, the forest)
// all go through these functions.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

namespace sylvaxis {

// The folder that holds `path`: "." for a bare name, "/" for one at the
// root.
std::string FolderOf(const std::string& path);

// The regular file an output named `path` replaces: `path` itself, or,
// where a chain of symbolic links stands there, the name it ends at (a
// relative link read against its own folder), which need not exist yet. A
// link the user named is kept and what it points at is replaced, as a
// shell's redirection writes through it. Returns "" with errno set where
// there is no such file: EINVAL where `path` is a device, a pipe, a terminal
// or a folder (written in place, or refused, by the caller), EXDEV where the
// chain does not lead to the file the kernel reaches (the links under /proc,
// a chain changed meanwhile), ELOOP past 40 links.
std::string OutputTargetOf(const std::string& path, int folder = AT_FDCWD);

// Creates a new file for writing beside `path`, named ".BASE.XXXXXX" with a
// unique ending, so two runs never write into each other's temporary file.
// Returns the descriptor and sets `temporary`, or -1 with errno set.
int CreateTemporaryBeside(const std::string& path, std::string& temporary);

// Where relative names are taken: `folder`, a directory's descriptor, or
// AT_FDCWD for the current folder, in every call below that takes one.

// Where a program that runs many of these at once (the forest) takes the
// syncing of their finished files on itself, it says so in the environment:
// with SYLVAXIS_SYNC=caller, sylvaxis and sylvaxis-mesh give a finished file
// its name unsynced and leave its folder unsynced too, and the caller syncs
// the files of many runs together before it relies on them. Without it, or
// with any other value, every file is synced as below. The programs' mains
// read it and hand it down.
inline constexpr const char* kSyncVariable = "SYLVAXIS_SYNC";
inline constexpr const char* kSyncByCaller = "caller";

// Flushes the file's data to the disk. Returns 0 or the errno.
int SyncFile(int fd);

// Syncs the file that `path` names (opened for reading). Returns 0 or the
// errno.
int SyncPath(const std::string& path);

// Syncs the folder that holds `path`, so that a rename into it lasts.
// Returns 0 or the errno; a file system that cannot sync a folder counts as
// synced.
int SyncFolderOf(const std::string& path, int folder = AT_FDCWD);

// Renames `from` over `to` (both already synced), then syncs the folder of
// `to`. Returns 0 or the errno.
int RenameDurably(const std::string& from, const std::string& to);

// Creates `path`, which must not exist yet (a link there is not followed),
// writes `bytes` and syncs it: for a file in a new folder of the caller's
// own, which reaches its place later by RenameDurably. On failure nothing is
// left of it and the errno is returned; 0 on success.
int WriteNewFileSynced(const std::string& path, std::string_view bytes);

// The same, unsynced: for a file whose caller syncs it later, with others.
int WriteNewFile(const std::string& path, std::string_view bytes);

// Writes `bytes` as the whole of `path`: a temporary file beside it, synced,
// renamed into place, the folder synced. On failure nothing is left of the
// temporary file and the errno is returned; 0 on success.
int WriteFileDurably(const std::string& path, std::string_view bytes);

// Creates a file with no name yet in the folder that holds `path`, for
// writing, with the permissions a new file of that name would get: killed
// at any moment, the run leaves nothing of it behind. Returns the descriptor,
// or -1 with errno set (also where the file system or the platform has no
// such files).
int CreateUnnamedBeside(const std::string& path, int folder = AT_FDCWD);

// Gives the unnamed file `fd` a name of its own beside `path`,
// ".BASE.sylvaxis.PID" (with ".N" after it where that is taken), and sets
// `name`; from there RenameDurably takes it to `path`. Returns 0 or the
// errno.
int NameUnnamedBeside(int fd, const std::string& path, std::string& name, int folder = AT_FDCWD);

}  // namespace sylvaxis
