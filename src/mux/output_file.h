// The file a stabilization writes. It is created new beside the output path
// (same directory, hidden name), the muxer writes it through an I/O context
// of ours, and it takes the output path's place only once it is complete:
// until then a file that stood at the output path stays as it was, and a job
// that fails or is cancelled removes only its own file.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

#include "base/text.h"
#include "platform/file_commit.h"
#include "platform/files.h"

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile() { discard(); }

  // Creates the file beside `path`; false (with errno) when it cannot be.
  bool create(const char *path);

  // The I/O context the muxer writes through; null before create. Owned here.
  AVIOContext *io() const { return io_; }

  // The new file's own name (empty before create): where a muxer that reads
  // back what it wrote (MP4's index moved to the front) must look.
  const char *written_path() const { return temp_; }

  // Writes out what the I/O context still holds, syncs the file to stable
  // storage and closes it. False when any write, the sync or the close
  // failed: the file is then not complete.
  // Closing again does nothing and gives the same answer.
  bool close();

  // The first failure close() met: FFmpeg's code, AVERROR(errno) for an
  // error of the system; 0 when none.
  int error() const { return error_; }

  // Moves the closed, complete file to the output path as `rule` allows
  // (see commit_file): Done; Exists when something stands there that it may
  // not replace (it stays, and so does this file until discarded); Failed
  // (errno tells why, when the move was tried).
  CommitResult commit(CommitRule rule);

  // Unless committed, removes the file; releases everything.
  void discard();

 private:
  AVIOContext *io_ = nullptr;
  int fd_ = -1;
  bool closed_ok_ = false;
  int error_ = 0;
  bool committed_ = false;
  FileId id_;
  char path_[kPathSize] = {};
  char temp_[kBesidePathSize] = {};
};
