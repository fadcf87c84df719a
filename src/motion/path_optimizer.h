// The camera path of the "optical" mode: the path that departs least from
// its own moving average of about a second (the shake a viewer sees), and
// within that with the least absolute first, second and third differences
// (still stretches, steady pans and eased turns, as a camera operator would
// shoot them; weighed less where the reach is too tight against the shake
// for such shapes), staying within the crop's reach of the measured path at
// every frame. Shift, turn and (when measured) the camera's zoom are
// smoothed, sharing the reach.
#pragma once

#include <vector>

#include "motion/path_point.h"
#include "motion/split_work.h"

struct PathPlanRequest {
  const std::vector<PathPoint> *path = nullptr;  // the measured camera path, one point per frame
  // First frame of each part of the path that is smoothed on its own (the
  // path splits where a pair of frames had no trustworthy motion); 0 first.
  const std::vector<int> *segment_starts = nullptr;
  // The logarithm of the camera's zoom per frame (see measured_path.h), or
  // null: the zoom is not smoothed.
  const std::vector<double> *log_zoom = nullptr;
  int strength = 5;    // 0 .. 10: 0 follows the path, 10 is the smoothest path the crop allows
  double zoom = 1.0;   // the crop zoom the smooth path must keep every frame covered at
  int width = 0;       // the video's size
  int height = 0;
  double fps = 30.0;   // frames per second: the path is smoothed over spans of time
  // The horizon held: the smooth angle is `locked_angle` wherever the crop
  // reaches it (the turn is removed, not smoothed).
  bool lock_angle = false;
  double locked_angle = 0.0;
  // The share of the crop's reach the turn takes at first, against the
  // shift, times this (the turn's and the shift's shake set the share).
  double angle_share = 1.0;
  // The turn's weight against the shift where they share a frame's reach
  // (the turn in pixels at the picture's long half-side).
  double angle_weight = 1.0;
  // Shares x's and y's solves, which are independent, between threads (null:
  // both on the calling thread); the path is the same.
  SplitWork split = nullptr;
};

enum class PathPlanStatus {
  Planned,
  OutOfMemory,
  SolverFailed,  // the linear solver found no finite solution (a path that is not finite)
};

// The radius in frames of the moving average the path keeps close to, at
// a frame rate: half a second.
int average_radius(double fps);

// Fills *smooth with the smooth path (same length as the measured one) and,
// when the request has a log zoom and `smooth_log_zoom` is not null, that
// with the smooth log zoom. Solved in overlapping windows of a few hundred
// frames, so time and memory grow linearly with the frame count.
PathPlanStatus optimise_camera_path(const PathPlanRequest &request, std::vector<PathPoint> *smooth,
                                    std::vector<double> *smooth_log_zoom = nullptr);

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
