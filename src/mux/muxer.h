// The container side of an output: FFmpeg's muxer for a container of the
// table, the new file it writes (see OutputFile), the one packet object every
// track's encoded packets pass through, and the output's failure flag. The
// tracks of the output add their streams to it and write through it.
#pragma once

#include <memory>

#include "base/containers.h"
#include "base/job_control.h"
#include "base/job_error.h"
#include "media/ffmpeg_holders.h"
#include "mux/output_file.h"

// Releases a muxer context: closes its file first when it is still open.
struct OutputFormatCloser {
  void operator()(AVFormatContext *c) const;
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatCloser>;

class Muxer {
 public:
  Muxer() = default;
  Muxer(const Muxer &) = delete;
  Muxer &operator=(const Muxer &) = delete;
  ~Muxer() { release(); }

  // Finds FFmpeg's muxer for `container` and the packet object; nothing is
  // created on disk. The job's messages go to `error` (not null); `control`
  // (may be null) tells whether the job was asked to stop. False with
  // "unknown output format for %s" (the path) or "oom".
  bool begin(const Container &container, const char *path, JobError *error, const JobControl *control);

  // Whether the container wants the codecs' parameter sets in its header.
  bool wants_global_header() const;

  // Creates the muxer's context for `path`. False with "cannot create
  // output context".
  bool create_context(const char *path);

  // A new stream, or null when it cannot be made.
  AVStream *new_stream();

  // Whether the muxer takes QuickTime's "movflags" (MP4, MOV, M4V).
  bool takes_movflags() const;

  // A flag of "movflags" for the header ("faststart"); ignored by a muxer
  // that has none.
  void add_movflag(const char *flag);

  // Creates the new file beside `path` (unless the muxer writes no file)
  // and writes the header. False with "cannot open output file %s" or
  // "write header failed" (the muxer refused what it was given, or its
  // writes failed); the new file is then removed by release(). A muxer that
  // opens its output again to read it back (MP4's second pass that moves
  // the index to the front) is pointed at the new file, not at `path`.
  bool open_file_and_write_header(const char *path);

  // Writes `packet` (its times in `from`) as a packet of `stream`, converting
  // its times to the stream's current time base, which the muxer may have
  // replaced when it wrote the header; the packet is unreferenced. A failed
  // write marks the output failed and is recorded by write_failed as "write
  // frame failed". Returns whether it was written.
  bool write(AVPacket *packet, AVRational from, const AVStream *stream);

  // Records a failed write of the output (a packet, the trailer): the job's
  // cause, unless an earlier one stands, and "<what>: <the reason of
  // `code`>" in the process-wide text, so that a full disk is named.
  void write_failed(const char *what, int code);

  // Writes the trailer. False when it failed; that also records "write
  // trailer failed: <the reason>" unless the job has been asked to stop.
  bool write_trailer();

  // Writes out and closes the file (when there is one and it is open).
  // False when a write or the close failed: the file is incomplete, and the
  // reason is recorded as for a failed trailer.
  bool close_file();

  // Moves the closed, complete file to the path as `rule` allows (see
  // OutputFile::commit); Done when the muxer writes no file.
  CommitResult commit(CommitRule rule);

  // Releases the packet, the context and the file, which is removed unless
  // committed.
  void release();

  AVFormatContext *context() const { return context_.get(); }
  AVPacket *packet() const { return packet_.get(); }
  const Container &container() const { return *container_; }
  JobError *error() const { return error_; }

  // An encoder refused a frame, a packet could not be written, or a track
  // lost data: the output is not complete, and the frame loop stops.
  bool failed() const { return failed_; }
  void set_failed() { failed_ = true; }

 private:
  void end_failed(int code);

  static int open_again(AVFormatContext *context, AVIOContext **io, const char *url, int flags,
                        AVDictionary **options);

  const Container *container_ = nullptr;
  char movflags_[128] = {};
  const AVOutputFormat *format_ = nullptr;
  OutputFormatPtr context_;
  std::unique_ptr<OutputFile> file_;
  PacketPtr packet_;
  bool failed_ = false;
  JobError *error_ = nullptr;
  const JobControl *control_ = nullptr;
};

// Converts a packet's pts, dts and duration from one time base to another;
// a pts or dts that is AV_NOPTS_VALUE stays so.
void vs_rescale(AVPacket *packet, AVRational from, AVRational to);
