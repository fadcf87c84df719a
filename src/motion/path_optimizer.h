// The camera path of the "optical" mode: the path with the least absolute
// first, second and third differences (still stretches, steady pans and
// eased turns, as a camera operator would shoot them) that stays within the
// crop's reach of the measured path at every frame.
#pragma once

#include <vector>

#include "motion/path_point.h"

struct PathPlanRequest {
  const std::vector<PathPoint> *path = nullptr;  // the measured camera path, one point per frame
  // First frame of each part of the path that is smoothed on its own (the
  // path splits where a pair of frames had no trustworthy motion); 0 first.
  const std::vector<int> *segment_starts = nullptr;
  int strength = 5;    // 0 .. 10: 0 follows the path, 10 is the smoothest path the crop allows
  double zoom = 1.0;   // the crop zoom the smooth path must keep every frame covered at
  int width = 0;       // the video's size
  int height = 0;
};

enum class PathPlanStatus {
  Planned,
  OutOfMemory,
  SolverFailed,  // the linear solver found no finite solution (a path that is not finite)
};

// Fills *smooth with the smooth path (same length as the measured one).
// Solved in overlapping windows of a few hundred frames, so time and memory
// grow linearly with the frame count.
PathPlanStatus optimise_camera_path(const PathPlanRequest &request, std::vector<PathPoint> *smooth);

// The largest deviation of the smooth path from the measured one that keeps
// a frame covered at `zoom`, to first order in the angle: |tx| + zoom * (H/2)
// * |angle| <= (W/2) (1 - zoom) and |ty| + zoom * (W/2) * |angle| <= (H/2)
// (1 - zoom). Gives the x and y limits for an angle deviation of zero.
struct CropReach {
  double x;
  double y;
  double x_per_angle;  // what each radian of angle deviation takes from x
  double y_per_angle;
};
CropReach crop_reach(double zoom, int width, int height);
