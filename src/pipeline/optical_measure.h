// The first pass of the "optical" mode: decodes the input once more and
// measures the motion of every pair of consecutive frames below a pixel.
#pragma once

#include <vector>

#include "base/job_control.h"
#include "base/job_error.h"
#include "motion/measured_path.h"

enum class MeasureStatus { Measured, Failed, Cancelled };

// Every frame of the input: the path gets one point per decoded frame.
inline constexpr int kEveryFrame = 0;

// Measures the camera path of the first `rows` frames of `input_path`
// (frames beyond them are not measured, and a video shorter than that adds
// no motion for the missing ones), or with kEveryFrame of all of them:
// every pair's motions as the frames are decoded, then the camera's among
// them over the whole clip. Publishes frames_total (for every frame, the
// estimate from the duration and rate), frames_done and percent while it
// runs and polls the cancel request after every packet. Failed: the reason
// is in *error; a video of fewer than two frames fails with "no frames
// decoded".
MeasureStatus measure_camera_path(const char *input_path, int rows, const JobControl &control,
                                  MeasuredPath *measured, JobError *error);
