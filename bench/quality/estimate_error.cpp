/*
 * Compares frame-to-frame steps of an estimated absolute path with the generator's per-frame
 * motion, giving RMS shift and angle errors over the pairs used.
 */
#include "quality/estimate_error.h"

#include <algorithm>
#include <cmath>

EstimateError estimate_error(const std::vector<PathPoint> &path, const std::vector<ClipMotion> &truth,
                             int left_out) {
  EstimateError error;
  const std::size_t n = std::min(path.size(), truth.size());
  double shift2 = 0.0, angle2 = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    if (left_out > 0 && k == static_cast<std::size_t>(left_out)) continue;
    // Example: x going from 10 to 12 against a true dx of 1.5 leaves an error of 0.5 pixels; frame
    // 0 has no predecessor, so pairs start at k = 1.
    const double ex = (path[k].x - path[k - 1].x) - truth[k].dx;
    const double ey = (path[k].y - path[k - 1].y) - truth[k].dy;
    const double ea = (path[k].angle - path[k - 1].angle) - truth[k].angle;
    shift2 += ex * ex + ey * ey;
    angle2 += ea * ea;
    ++error.pairs;
  }
  if (error.pairs > 0) {
    error.shift_px = std::sqrt(shift2 / error.pairs);
    error.angle_deg = std::sqrt(angle2 / error.pairs) * (180.0 / 3.141592653589793);
  }
  return error;
}
