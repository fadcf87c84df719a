// How far an analysis's motion estimates lie from the motion a generated
// clip really had.
#pragma once

#include <vector>

#include "clipgen/clipgen.h"
#include "motion/path_point.h"

struct EstimateError {
  double shift_px = 0.0;   // RMS over frame pairs of the 2-D error of (dx, dy), pixels
  double angle_deg = 0.0;  // RMS over frame pairs of the angle's error, degrees
  int pairs = 0;           // frame pairs compared
};

// Compares the motion from frame k - 1 to frame k of the analysis's absolute
// path (row k minus row k - 1) with the true motion of frame k, for every k
// both cover, except the pair ending at `left_out` (a cut, where the picture
// changes for another reason than the camera; 0 leaves none out).
EstimateError estimate_error(const std::vector<PathPoint> &path, const std::vector<ClipMotion> &truth,
                             int left_out = 0);
