// The stabilize pass: loads the camera path of an earlier analysis (or, in
// the optical mode, measures it when there is none), smooths it, and
// renders every decoded frame of the input through the warp into an H.264
// output (with the input's audio re-encoded as AAC when asked).
#pragma once

#include <cstdint>
#include <string>

#include "base/containers.h"
#include "base/job_control.h"
#include "base/job_error.h"
#include "base/output_encoding.h"
#include "base/text.h"
#include "pipeline/frame_warp_hook.h"
#include "pipeline/pass_outcome.h"
#include "pipeline/transforms_source.h"
#include "platform/clock.h"

struct StabilizeRequest {
  const char *input_path = "";
  const char *output_path = "";
  // The output's container; null: the one output_path's extension names.
  const Container *container = nullptr;
  OutputEncoding encoding = kLibraryEncoding;  // codec, depth, rate control and preset of the video
  int strength = 5;
  bool auto_strength = false;  // the strength the measured shake suggests instead
  int crop_max = 0;
  int sharpen = 1;
  int keep_audio = 1;
  bool all_audio = false;   // every audio stream of the input, not only the first
  bool copy_audio = false;  // audio copied as it is where the container holds its codec
  bool subtitles = false;   // subtitle streams carried, converted where the container needs it
  bool metadata = true;    // the input's tags and chapters carried over
  bool faststart = false;  // MP4/MOV/M4V: the index before the data
  // false: the finished output does not replace a file at its path (one
  // that appeared while the job ran fails it: "output %s appeared during
  // the job; nothing replaced").
  bool overwrite = true;
  // "optical" mode: the motion is measured below a pixel (over the whole
  // input first when no transforms are found) and the smooth path optimised
  // within the crop; otherwise the moving average of the transforms.
  bool optical = false;
  double max_crop = -1.0;     // percent of the width the crop may take (0 .. 40); below 0: no cap
  bool lock_horizon = false;  // the output's roll held at the clip's mean
  TransformsSources transforms;  // where the camera path may come from
  // Where the applied plan goes as CSV (empty: nowhere); it replaces a file
  // there only when the job succeeds.
  const char *plan_path = "";
  // Where the before-and-after video goes (empty: nowhere); like the
  // output, it takes its path only when the job succeeds.
  const char *compare_path = "";
  PerfStamp start{};             // when the job started: elapsed_ms counts from here
  const FrameWarpHook *warp_hook = nullptr;  // tests and benchmarks: sees every frame's warp
};

struct StabilizeResult {
  PassOutcome outcome = PassOutcome::Failed;
  // The transforms file the pass chose from its options, the registry or a
  // named settings file; empty when none of those gave one.
  char trf_path[kPathSize] = {};
  double crop_percent = 0.0;     // set once the zoom is chosen
  int strength = 0;              // the strength planned with, set with the zoom
  int frames = 0;                // set once the trailer is written
  double duration_s = 0.0;       // with frames
  std::int64_t size_bytes = 0;   // of a done job
  std::int64_t elapsed_ms = 0;   // of a done job
  // What the output left out and why ("kept 2 of 3 audio tracks: track 3
  // (truehd) does not fit .mp4"); empty when it kept all it was asked for.
  std::string notes;
  JobError error;
};

// Runs the whole pass on the calling thread: frames_total and pass 1 before
// the frame loop, frames_done and percent after every encoded frame, the
// cancel request polled after every packet. Never throws.
StabilizeResult run_stabilize(const StabilizeRequest &request, const JobControl &control);
