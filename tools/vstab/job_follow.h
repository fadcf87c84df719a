// Following one started session of the library to its end.
#pragma once

#include <string>

#include "vstab/progress_display.h"

struct JobEnd {
  int state = 0;              // VIDEOSTABILIZER_DONE, _CANCELLED or _FAILED
  std::string report;         // the session's result report
  std::string process_error;  // the library's process-wide error text once a job failed
  int stop_signal = 0;        // the signal whose cancel request stopped it, or 0
  bool done() const;
  // Why a job did not succeed, as a user wants to read it: the library's
  // error text of the job, with the cause the process-wide text names where
  // the job's own text does not (which transforms file could not be read),
  // and what "no frames decoded" means.
  std::string error() const;
};

// Polls session `id` (a valid id from a start call), drawing its progress
// under `label`; a stop signal cancels the job, which is then waited for.
// The session is freed before this returns, so a job that did not succeed
// has left nothing behind.
JobEnd follow_job(int id, ProgressStyle style, const std::string &label);
