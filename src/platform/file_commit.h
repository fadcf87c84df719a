// Finishing a written file: its data reaches stable storage before it takes
// its path (so a power loss never leaves an empty or partial file where the
// user's file stood), it replaces what stands at the path only when the
// caller allows it, and the directory entry is made durable after.
#pragma once

#include <cstdio>

// Whether a finished file may replace what stands at its path.
enum class CommitRule {
  Replace,    // replace whatever stands there, in one step
  NoReplace,  // fail when anything stands there, also when it appeared meanwhile
};

enum class CommitResult {
  Done,
  Exists,  // NoReplace: something stands at the path; nothing was replaced
  Failed,  // errno tells why
};

// Writes what the descriptor's file holds to stable storage and closes it:
// 0, or -errno of the first failure (the descriptor is closed either way).
int sync_and_close(int fd);

// The same for a stream: flushes it, syncs and closes it. False when any of
// it failed (the stream is closed either way).
bool sync_and_close(std::FILE *file);

// Moves the finished file `from` to `to` (same file system) as `rule` says,
// then makes the move durable (the directory of `to` is synced, as far as
// its file system allows). NoReplace uses an exclusive rename, or, where the
// file system has none, a hard link and the removal of `from`; never a
// plain rename.
CommitResult commit_file(const char *from, const char *to, CommitRule rule);

// Makes the directory entry of a file created in place durable (the
// directory of `path` is synced, as far as its file system allows).
void sync_directory_of(const char *path);

// The same check a NoReplace commit makes, before any work: true when
// `rule` is Replace or nothing stands at `path` (a dangling symbolic link
// counts as something).
bool may_commit_to(const char *path, CommitRule rule);

// ------------------------------------------------------------- for tests ---

// The steps of finishing a file, in the order they happen.
enum class CommitStep {
  SyncFile,       // a written file's data was synced (path: null)
  Move,           // the file took its path (path: the destination)
  SyncDirectory,  // the directory of path was synced (path: the file in it)
};
using CommitObserver = void (*)(void *context, CommitStep step, const char *path);

// From now on every step is reported to `observer` (null: none), on the
// thread that takes it.
void set_commit_observer(CommitObserver observer, void *context);

// True: NoReplace commits behave as on a file system without an exclusive
// rename, so they take the link-and-remove way.
void set_exclusive_rename_unsupported(bool unsupported);

// For benchmarks: false skips every sync (to measure what the syncs cost).
void set_commit_syncs(bool enabled);
