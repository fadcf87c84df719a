// How shaky a video is, graded from its camera's motion between frames.
#pragma once

#include <vector>

#include "motion/path_point.h"

// 0.6 x the mean of |dx| + |dy| per frame pair against a sixteenth of the
// short side, plus 0.4 x the mean |turn| per pair against 0.02 radians,
// limited to 0 .. 1. sum_shift and sum_turn are the sums over `pairs`
// (full-resolution pixels, radians).
double shakiness_from_sums(double sum_shift, double sum_turn, int pairs, int width, int height);

// The same grade from a camera path (one point per frame): each pair's
// motion is the step between its two points.
double path_shakiness(const std::vector<PathPoint> &path, int width, int height);
