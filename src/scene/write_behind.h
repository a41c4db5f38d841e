// Work on the files that are synced once complete, done beside the writing
// where a run has CPUs to spare.
//   The start of a file's writeback: starting it (sync_file_range) makes the
//   caller do the kernel's work of sending the pages to the disk, about half
//   a millisecond a megabyte, and can wait there for the disk's queue.
//   An echo: every byte one file takes, copied into another from the first
//   file's own pages (copy_file_range), as far as its writer says it is
//   written, so that the writer writes it once.
// Both run on one thread of their own, which lives as long as the process
// and serves every run in it.
#pragma once

namespace sylvaxis {

// From now on the work is done on the thread of its own (true) or, for the
// writeback, by the caller itself (false, as at start). Set before any file
// is written.
void StartWritebackBeside(bool beside);

// Whether the work is done on the thread of its own.
bool WritebackStartsBeside();

// Starts writing out what `fd` holds from `from` up to `upTo`: only a start,
// whose failure shows again in the sync. On the thread of its own the
// descriptor is duplicated first, so the caller may close its own at once.
void StartFileWriteback(int fd, long long from, long long upTo);

// Starts an echo of `from` (readable, from its offset 0) into `to` (from
// `toStart` on), both duplicated; the writeback of `to` is started on the
// way. False when there is no thread for it, or while another echo goes on
// (another run's, in the same process): one echo at a time.
bool StartEchoBeside(int from, int to, long long toStart);

// The writer has written `from` up to `written`.
void EchoBesideUpTo(long long written);

// The errno that stopped the echo, 0 while it goes on.
int EchoBesideError();

// Waits until the echo has copied all it was told of or has stopped, ends it
// and closes its duplicates: the bytes copied, and the errno that stopped it
// in `error` (0 for none).
long long FinishEchoBeside(int& error);

}  // namespace sylvaxis
