// The corrections and the crop zoom of the "optical" mode: the motion is
// measured below a pixel over the whole clip first, and the smooth path is
// optimised within the least crop that keeps it steady, never more than the
// default mode would take (or than the caller's cap).
#pragma once

#include <vector>

#include "base/job_control.h"
#include "base/job_error.h"
#include "motion/path_point.h"
#include "motion/smoothing.h"
#include "pipeline/optical_measure.h"

struct OpticalPlanRequest {
  const char *input_path = "";
  // The analysis's path, when there is one: its length is the number of
  // frames planned, and without a cap on the crop, the default mode's crop
  // for it bounds this mode's. Without it every frame is planned, and the
  // default mode's crop for the measured path is the bound.
  const std::vector<PathPoint> *coarse = nullptr;
  int strength = 5;
  bool auto_strength = false;  // the strength the measured shake suggests instead
  int crop_max = 0;      // "crop":"max": the frames are shown unmagnified
  double max_crop = -1.0;  // percent of the width the crop may take (0 .. 40), or below 0: no cap of the caller's
  bool lock_horizon = false;
  int width = 0;
  int height = 0;
  double fps = 30.0;
};

struct OpticalPlan {
  std::vector<PathPoint> camera;        // the measured camera path, one point per frame
  std::vector<PathPoint> smooth;        // the path the output follows
  std::vector<Correction> corrections;  // one per frame
  double zoom = 1.0;
  double crop_percent = 0.0;
  int strength = 5;      // the strength planned with
  int failed_pairs = 0;  // pairs without trustworthy motion, where the path splits
};

// The least zoom a plan may come to: the caller's cap, or the default
// mode's zoom at `strength` for the analysis's path, or without one for the
// measured path (with a held horizon, what its turns need, if that is more).
double optical_min_zoom(const OpticalPlanRequest &request, int strength, const std::vector<PathPoint> &measured);

// Measured: `plan` is filled. Failed: the reason is in *error.
MeasureStatus plan_optical_corrections(const OpticalPlanRequest &request, const JobControl &control,
                                       OpticalPlan *plan, JobError *error);
