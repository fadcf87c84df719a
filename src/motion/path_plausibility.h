// Whether a camera path can belong to a video: between two consecutive
// frames a camera moves less than the frame's diagonal and turns less than
// a quarter turn. A path that breaks this was measured on another video (or
// is no camera path at all), and warping along it gives a picture with
// nothing of the frame left in it.
#pragma once

#include <vector>

#include "motion/path_point.h"

struct ImpossibleStep {
  int row = 0;          // the step from row - 1 to row (0-based rows)
  bool turn = false;    // false: the shift is too long; true: the turn is too large
  double amount = 0.0;  // the shift in pixels, or the turn in radians
};

// Finds the first step of `path` that no camera of a width x height video
// makes; false when there is none.
bool find_impossible_step(const std::vector<PathPoint> &path, int width, int height, ImpossibleStep *found);
