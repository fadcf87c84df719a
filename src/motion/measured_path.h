// The camera path built from measured frame-pair motions, split where a pair
// had no trustworthy motion.
#pragma once

#include <vector>

#include "motion/pair_motion.h"
#include "motion/path_point.h"

struct MeasuredPath {
  std::vector<PathPoint> path;     // one point per frame, frame 0 at (0, 0, 0)
  // One per frame: the logarithm of the camera's zoom since frame 0 (> 0:
  // the content grew, as when the camera zooms in or walks forward).
  std::vector<double> log_zoom;
  std::vector<int> segment_starts; // 0, then every frame whose pair with the one before failed
  int failed_pairs = 0;
};

// Starts the path with frame 0.
void start_measured_path(MeasuredPath &measured);

// Adds the next frame: its motion from the frame before, measured on images
// scaled by 1/sx, 1/sy from the video. A pair that failed adds no motion and
// starts a new segment there.
void add_measured_pair(MeasuredPath &measured, const PairMotion &motion, double sx, double sy);
