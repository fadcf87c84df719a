// The "optical" mode's plan from its measured camera path: the crop it
// chooses, the smooth path within it, and the corrections onto that path.
#pragma once

#include <vector>

#include "motion/measured_path.h"
#include "motion/path_optimizer.h"
#include "motion/smoothing.h"

struct CameraPlanRequest {
  const MeasuredPath *measured = nullptr;
  int strength = 5;
  int width = 0;
  int height = 0;
  double fps = 30.0;
  // The least zoom the crop may come to (0.6 .. 1): the plan crops no more.
  double min_zoom = 1.0;
  // "crop":"max": the path is planned within min_zoom's reach, but the
  // frames are shown unmagnified (the warp's fill shows where it strays),
  // and the camera's zoom is not smoothed.
  bool full_frame = false;
  // The horizon held at the clip's mean roll, as far as min_zoom reaches.
  bool lock_horizon = false;
  // Shares work between threads: each step of the crop's and the turn
  // weight's searches makes its plan with the next step's beside it (for
  // the outcome it guesses), and x and y of a path plan made alone are
  // solved at once (see PathPlanRequest). Null: all on the calling thread.
  // The plan is the same.
  SplitWork split = nullptr;
};

struct CameraPlan {
  std::vector<PathPoint> smooth;        // the path the output follows
  std::vector<double> smooth_log_zoom;  // its zoom, as the measured path's log_zoom
  std::vector<Correction> corrections;  // one per frame, fitted to the zoom
  double zoom = 1.0;
  double crop_percent = 0.0;
};

// The zoom whose reach holds every frame of `path` at the roll `angle`
// (the turns alone; the shift gets what is left).
double horizon_zoom(const std::vector<PathPoint> &path, double angle, int width, int height);

// The least crop (down to min_zoom) whose smooth path is nearly as steady
// as the steadiest that min_zoom allows: the path's departure from its own
// moving average (shift, turn and zoom, in pixels at the picture's
// corners) within a few percent of the one at min_zoom, found by halving
// the range. A stronger crop than that buys little; a weaker one shows
// more shake. (A camera that pans at an end of the clip needs about as
// much crop as the default mode takes for it to come to rest there.) The
// turn's share of the crop's reach is chosen at min_zoom, by halving, where
// neither the shift nor the turn keeps a larger share of its shake than
// the other (the turn's counted with the measuring error it cannot lose,
// and a little more of it tolerated). A held horizon takes at least the crop that holds
// it. No frame keeps less than min_zoom of the picture, its own scale (a
// smoothed zoom) counted.
PathPlanStatus plan_camera(const CameraPlanRequest &request, CameraPlan *plan);
