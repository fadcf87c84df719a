// The job an output belongs to, for tests that drive the output module
// directly: its stop request and its error texts.
#pragma once

#include <atomic>

#include "base/containers.h"
#include "base/job_control.h"
#include "base/job_error.h"
#include "mux/output.h"

struct OutputJob {
  std::atomic<int> cancel_requested{0};
  JobControl control;
  JobError error;

  OutputJob() { control.cancel_requested = &cancel_requested; }
};

// Opens `out` as a stabilization would for `video`: the container path's
// extension names, the library's video track settings.
inline bool open_output(Output *out, const OutputVideoParams &video, const char *path, OutputJob *job) {
  const Container &container = container_for_path(path);
  return out->open(path, container, video_track_settings(video, container), &job->error, &job->control);
}
