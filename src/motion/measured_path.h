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

// A stretch of pairs without trustworthy motion of their own (the darkest
// frames of a fade, a flash) whose ends were measured against each other:
// pairs first_pair .. last_pair (pair k runs from frame k to frame k + 1),
// and the motion across all of them.
struct GapBridge {
  int first_pair = 0;
  int last_pair = 0;
  PairMotion across;
};

// The camera's path from the motion chosen for every pair. The pairs of a
// bridged stretch that have no motion share what the motion across leaves
// of the others'. A pair that still has none (a cut) splits the path there,
// and carries the mean motion of the nearest pairs on either side: the
// camera goes on moving while the picture changes.
void build_measured_path(MeasuredPath &measured, std::vector<PairMotion> motions,
                         const std::vector<GapBridge> &bridges, double sx, double sy);
