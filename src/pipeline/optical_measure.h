// The first pass of the "optical" mode: decodes the input once more and
// measures the motion of every pair of consecutive frames below a pixel.
#pragma once

#include <vector>

#include "base/job_control.h"
#include "base/job_error.h"
#include "motion/measured_path.h"

enum class MeasureStatus { Measured, Failed, Cancelled };

// Measures the camera path of `input_path` (rows = the number of rows of
// `coarse`, the analysis's path, which seeds every search: frames beyond it
// are not measured, missing frames add no motion). Publishes frames_done and
// percent while it runs and polls the cancel request after every packet.
// Failed: the reason is in *error.
MeasureStatus measure_camera_path(const char *input_path, const std::vector<PathPoint> &coarse,
                                  const JobControl &control, MeasuredPath *measured, JobError *error);
