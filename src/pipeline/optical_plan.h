// The corrections and the crop zoom of the "optical" mode: the motion is
// measured again below a pixel, and the smooth path is optimised within the
// crop the default mode would choose.
#pragma once

#include <vector>

#include "base/job_control.h"
#include "base/job_error.h"
#include "motion/path_point.h"
#include "motion/smoothing.h"
#include "pipeline/optical_measure.h"

struct OpticalPlanRequest {
  const char *input_path = "";
  const std::vector<PathPoint> *coarse = nullptr;  // the analysis's path: the starting guess
  int strength = 5;
  int crop_max = 0;
  int width = 0;
  int height = 0;
};

struct OpticalPlan {
  std::vector<Correction> corrections;  // one per row of the analysis's path
  double zoom = 1.0;
  double crop_percent = 0.0;
  int failed_pairs = 0;  // pairs without trustworthy motion, where the path splits
};

// Measured: `plan` is filled. Failed: the reason is in *error.
MeasureStatus plan_optical_corrections(const OpticalPlanRequest &request, const JobControl &control,
                                       OpticalPlan *plan, JobError *error);
