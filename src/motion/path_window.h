// One window of one component of the optical mode's camera path: the values
// s that minimise
//   data_weight * sum_k (s_k - p_k)^2 + sum_j c_j * sum_i g_i |(D_j s)_i|
//     + average.weight * sum_k (s_k - a_k(s))^2
// (D_1, D_2, D_3 the first, second and third differences, a_k(s) the mean
// of s over the frames within average.radius of k, g_i the least of the
// difference's frames' difference_scale) with every free frame
// kept within its reach of the measured value, |s_k - p_k| <= reach_k.
// The absolute values give the shapes a camera operator chooses: stretches
// where the camera stands still (D_1 = 0), pans at a steady speed (D_2 = 0)
// and eased changes between them (D_3 small), where squares would leave a
// little of every wobble everywhere. The departure from the path's own
// moving average is the shake a viewer sees: where the reach does not let
// the path be still or straight, it bends as little and as slowly as the
// reach allows, and at the ends of a part it comes to rest.
#pragma once

#include <vector>

#include "motion/banded_solver.h"

struct PathWindow {
  AverageTerm average;        // the weight of the departure from the moving average, and its radius
  std::vector<double> p;      // measured values, one per frame
  std::vector<double> reach;  // how far each free frame may leave its measured value (>= 0)
  int held = 0;               // leading frames held at `held_values` (already decided)
  std::vector<double> held_values;
  std::vector<double> guess;  // where to start (brought inside the reach); empty: a moving average
  // Per frame, a share (0, 1] of the differences' weights; empty: all 1.
  std::vector<double> difference_scale;
};

// Writes the window's smooth values to `s` (held frames keep theirs) and,
// when `pull` is not null, to it how the objective changes with each
// frame's reach: for a frame at an edge of its reach, how fast it would
// fall per pixel of more reach (>= 0); for a frame inside, minus how fast it
// would rise per pixel of reach taken below where the frame is (<= 0); 0
// for a held frame. False when the linear solver fails; running out of
// memory throws std::bad_alloc.
bool solve_path_window(const PathWindow &window, double data_weight, std::vector<double> &s,
                       std::vector<double> *pull = nullptr);
