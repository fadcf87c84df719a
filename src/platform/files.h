// Files by path and by descriptor: the temporary directory, sizes, identity,
// opening for reading without blocking, creating, replacing and deleting.
// Paths are passed to the system unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/text.h"
#include "platform/file_commit.h"

// Writes the temporary directory into buf, as an absolute path ending with
// '/': $TMPDIR when it is set, not empty and fits (with the separator) in 511
// bytes, a relative one taken from the current directory at the call; else
// "/tmp/". Returns the length written (0, with buf empty, when it does not
// fit in size).
std::size_t temp_dir(char *buf, std::size_t size);

// Size in bytes of the regular file at path; 0 when it cannot be opened for
// reading (missing, not a regular file).
std::int64_t file_size(const char *path);

// True when a directory entry of any type exists at path; a symbolic link
// counts by itself, whether or not its target exists.
bool path_exists(const char *path);

// What stands at a path, symbolic links followed.
enum class FileKind {
  Missing,  // nothing (or a dangling link, or a path that cannot be looked at)
  Regular,
  Other,  // a directory, a FIFO, a device, a socket
};
FileKind file_kind(const char *path);

// What tells two paths apart as files: the existing file a path names
// (symbolic links followed), and the place its last component names (the
// directory it is in, and the name), which also holds for a file that does
// not exist yet.
struct FileId {
  bool exists = false;  // dev and ino are those of an existing file
  std::uint64_t dev = 0, ino = 0;
  bool placed = false;  // the directory of the last component exists
  std::uint64_t dir_dev = 0, dir_ino = 0;
  char name[256] = {};
};

FileId file_id(const char *path);

// The identity of an open descriptor's file (`placed` stays false).
FileId file_id_of(int fd);

// What tells whether a file changed since it was last looked at: its
// identity, size and modification time. `known` is false when the file
// could not be looked at. A plain record (tables of them are cleared as
// bytes): FileStamp{} is "not known".
struct FileStamp {
  bool known;
  std::uint64_t dev, ino;
  std::int64_t size;
  std::int64_t mtime_sec, mtime_nsec;
};

FileStamp file_stamp_of(int fd);

// True when the last component of path fits the longest name its directory's
// file system takes (a directory that cannot be asked is taken to allow 255
// bytes).
bool name_fits_file_system(const char *path);

// True when a and b are one file: the same existing file (a hard link or a
// symbolic link to it is the same file), or the same name in the same
// directory.
bool same_file(const FileId &a, const FileId &b);

// Deletes the file at path only while it is a regular file, and (when `id`
// is given) still the very file `id` was taken of: never a directory, a
// link, a device, or a file that took the name's place since.
void remove_own_file(const char *path, const FileId *id = nullptr);

// Creates an empty file at path, exclusively and without following a
// symbolic link, readable and writable by the user only. 1 created, 0 when
// something already stands at the path, -1 any other failure.
int create_empty_exclusive(const char *path);

// ---------------------------------------------------------- descriptors ---

// Every descriptor the engine opens goes through this: a file must never
// take descriptor 0, 1 or 2, which a host may have closed (a service, a cron
// job), because whatever the process then writes to its standard streams
// (FFmpeg's warnings, a progress line) would land in the file. A descriptor
// there is moved above 2 (close-on-exec) and the low one held open on
// /dev/null. Returns the descriptor to use, or -1 (with errno) as given or
// when it cannot be moved (it is then closed).
int keep_off_standard_streams(int fd);

// Opens an existing file for reading, only when it is a regular file. The
// open never waits (a FIFO or a device is opened without blocking, then
// refused). Returns the descriptor, or -1: with *not_regular set when
// something else stands there, else with errno telling why.
int open_regular_file(const char *path, bool *not_regular);

// The same, as a stream for reading text; null on failure. A read that
// fails sets the stream's error indicator (ferror), which the reader must
// tell from the end of the file.
std::FILE *open_regular_text_file(const char *path, bool *not_regular);

// For tests: from now on, reads of the streams open_regular_text_file opens
// fail (with EIO) once `bytes` bytes of a file have been read; a negative
// value ends that. Applies to files opened afterwards.
void set_text_read_failure_after(long long bytes);

// Creates a new, empty file for writing beside `path`: in the same directory,
// under a hidden name that nothing else uses and that tells which process
// made it (hidden_name_beside in platform/leftovers.h), never through a
// symbolic link (mode 0666 before the umask, as a file created at `path`
// would get). Its name goes into temp (size bytes; kBesidePathSize holds the name for any
// path of kPathSize). Returns the descriptor, or -1 with errno telling why
// (the directory is missing, not writable, the name too long).
inline constexpr std::size_t kBesidePathSize = kPathSize + 64;
int create_file_beside(const char *path, char *temp, std::size_t size);

// Reads up to size bytes: the count, 0 at the end of the file, or -errno.
long read_from(int fd, void *buf, std::size_t size);

// Writes all size bytes: 0, or -errno of the first failure.
int write_to(int fd, const void *buf, std::size_t size);

// Moves the file position (whence: SEEK_SET, SEEK_CUR, SEEK_END): the new
// position, or -errno.
long long seek_in(int fd, long long offset, int whence);

// Size of the open file, or -errno.
long long size_of(int fd);

// Closes the descriptor: 0, or -errno when the close reported a failure
// (for a written file: data that could not be stored).
int close_fd(int fd);

// ----------------------------------------------------------- text files ---

// How a text file is written.
enum class CreateMode {
  // The caller's own path: written as a new file beside it, which replaces
  // whatever stood at the path only once it is complete.
  Replace,
  // Create a new file only: fails when anything (a file, a symbolic link)
  // stands at the path; the file is readable and writable by the user only.
  Exclusive,
  // Fill a file this process created exclusively before (a reserved
  // temporary name): it must still be there, and a symbolic link put in its
  // place is not followed.
  Reserved,
};

// A text file being written. Every failure along the way (opening, a write,
// the sync, the close, the replacing) makes commit() fail, and a file that
// fails never stands at the path half written: the partial file is removed
// (for Replace, the new file beside the path, so the old file stays as it
// was). A committed file's data is on stable storage before it takes its
// path, and its directory entry after.
class TextFileWriter {
 public:
  TextFileWriter() = default;
  TextFileWriter(const TextFileWriter &) = delete;
  TextFileWriter &operator=(const TextFileWriter &) = delete;
  ~TextFileWriter() { abandon(); }

  // Opens path for writing as `mode` says; false when it cannot be opened.
  bool open(const char *path, CreateMode mode);

  // The stream to write to; null unless open.
  std::FILE *stream() const { return file_; }

  // Finishes the file: flushes, syncs and closes it and, for Replace, moves
  // it over the path as `rule` says. Failed when anything failed since
  // open, Exists when NoReplace found something at the path; the partial
  // file is then removed.
  CommitResult commit(CommitRule rule);
  // commit(CommitRule::Replace), true when done.
  bool commit() { return commit(CommitRule::Replace) == CommitResult::Done; }

  // Closes and removes the partial file (nothing when not open).
  void abandon();

 private:
  std::FILE *file_ = nullptr;
  CreateMode mode_ = CreateMode::Replace;
  FileId id_;
  char path_[kPathSize] = {};     // where the file ends up
  char written_[kBesidePathSize] = {};  // where it is written: path_, or the file beside it
};
