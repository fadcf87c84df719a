// Following one started session of the library to its end.
#pragma once

#include <string>

#include "vstab/progress_display.h"

struct JobEnd {
  int state = 0;           // VIDEOSTABILIZER_DONE, _CANCELLED or _FAILED
  std::string report;      // the session's result report
  std::string last_error;  // the process-wide error text once it ended
  int stop_signal = 0;     // the signal whose cancel request stopped it, or 0
  bool done() const;
  // The library's error text of a job that did not succeed, with what the
  // process-wide text says beyond it: a write that failed names the
  // system's reason there ("encode error (write frame failed: No space left
  // on device)", "write trailer failed: No space left on device"). A job
  // that found no transforms shows the process-wide text alone (it names
  // the file and why it could not serve), and "no frames decoded" says
  // what it means.
  std::string error() const;
};

// Polls session `id` (a valid id from a start call), drawing its progress
// under `label`; a stop signal cancels the job, which is then waited for.
// The session is freed before this returns, so a job that did not succeed
// has left nothing behind.
JobEnd follow_job(int id, ProgressStyle style, const std::string &label);
