/*
 * Grades shakiness from summed shift and turn over frame pairs; path_shakiness collects those sums
 * from consecutive path points.
 */
#include "motion/shakiness.h"

#include <algorithm>
#include <cmath>

double shakiness_from_sums(double sum_shift, double sum_turn, int pairs, int width, int height) {
  // At least one pair: an empty or one-point path grades 0 rather than dividing by zero.
  const double n = std::max(pairs, 1);
  const double shake = 0.6 * (sum_shift / n) / (0.0625 * std::min(width, height)) + 0.4 * (sum_turn / n) / 0.02;
  return std::clamp(shake, 0.0, 1.0);
}

double path_shakiness(const std::vector<PathPoint> &path, int width, int height) {
  double sum_shift = 0.0, sum_turn = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    sum_shift += std::fabs(path[i].x - path[i - 1].x) + std::fabs(path[i].y - path[i - 1].y);
    sum_turn += std::fabs(path[i].angle - path[i - 1].angle);
  }
  return shakiness_from_sums(sum_shift, sum_turn, static_cast<int>(path.size()) - 1, width, height);
}
