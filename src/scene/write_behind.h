// The start of a file's writeback to the disk, for the files that are synced
// once they are complete. Starting it (sync_file_range) makes the caller do
// the kernel's work of sending the pages to the disk, about half a
// millisecond a megabyte, and can wait there for the disk's queue. Where a
// run has CPUs to spare, a thread of its own does that beside the writing.
#pragma once

namespace sylvaxis {

// From now on the writeback is started on a thread of its own (true) or by
// the caller itself (false, as at start). Set before any file is written.
void StartWritebackBeside(bool beside);

// Whether the writeback is started on a thread of its own.
bool WritebackStartsBeside();

// Starts writing out what `fd` holds from `from` up to `upTo`: only a start,
// whose failure shows again in the sync. On the thread of its own the
// descriptor is duplicated first, so the caller may close its own at once.
void StartFileWriteback(int fd, long long from, long long upTo);

}  // namespace sylvaxis
