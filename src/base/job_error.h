// Why a job failed, as the code that runs it reports it to its caller.
//
// A cause, for the caller to decide on without reading any text, and two
// texts, because the library reports a failure in two places: the job's own
// error text (the session's "error"), and the process-wide last-error text.
// Most failures put the same message in both; some causes only reach one of
// them (a transforms file that cannot be read is named in the process-wide
// text while the job says "no transforms"; a failed write of the output
// names the system's reason there, "write frame failed: No space left on
// device", while the job says "encode error"). The layers below the
// interface never touch either place themselves: they fill a JobError, and
// the interface layer stores it.
#pragma once

#include "base/text.h"

enum class ErrorCause {
  None,              // nothing failed
  BadRequest,        // the job cannot be done as asked: its paths collide with the caller's files,
                     // or its output's container cannot hold the video
  InputUnreadable,   // the input cannot be opened or read as media
  InputUnsupported,  // media, but no video this engine takes: no video stream or decoder for it,
                     // a size or length out of range, fewer than two frames
  ReadFailed,        // the input could not be read to its end (code: the system's error)
  NoTransforms,      // no camera path was found, readable and usable
  WriteFailed,       // a file of the job could not be created or written (code: the system's error)
  EncodeFailed,      // the encoder or the container is missing, would not open, or refused a frame
  OutOfMemory,
  Cancelled,         // the job was asked to stop (a text set before stays)
  Internal,          // a failure the engine did not foresee
};

// A cause with the error code behind it, when there is one: FFmpeg's code,
// which for an error of the system is minus its errno (AVERROR(ENOSPC) for a
// full disk); 0 when there is none.
struct Cause {
  ErrorCause kind = ErrorCause::None;
  int code = 0;
  Cause() = default;
  // Implicit, so that a cause without a code is written as its kind alone.
  Cause(ErrorCause what, int error_code = 0) : kind(what), code(error_code) {}
};

struct JobError {
  // The cause of the first failure recorded: a failure that follows from it
  // (the encoding error a full disk brings) keeps it. A cancel replaces it.
  Cause cause;
  char job[kErrorTextSize] = {};      // the job's own text; empty while it has none
  char process[kErrorTextSize] = {};  // for the process-wide text; empty leaves that alone

  // Both texts become the message (printf-style, cut at 511 bytes).
  void fail(Cause why, const char *format, ...) __attribute__((format(printf, 3, 4)));
  // Only the job's text.
  void fail_job(Cause why, const char *format, ...) __attribute__((format(printf, 3, 4)));
  // Only the process-wide text; the cause is left as it is.
  void note(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Records the cause of a failure whose texts are set elsewhere (or none).
  void set_cause(Cause why) {
    if (cause.kind == ErrorCause::None) cause = why;
  }
  // The job ended because it was asked to stop.
  void cancelled() { cause = Cause(ErrorCause::Cancelled); }
};
