/*
 * Decides from each frame's warp alone whether the output shows fill: the warp's mapping is
 * applied to the picture's four corner pixels, and the farthest any of them lands outside the
 * source is counted per frame and over the clip, next to the smallest zoom of all frames.
 */
#include "quality/coverage.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kInsideMargin = 1e-6;

// How far the source position of output pixel (x, y) lies outside the
// source, 0 when inside; the warp's mapping, in its order.
double outside_by(const FrameWarp &warp, double sn, double cs, int x, int y, int width, int height) {
  const double cx = width * 0.5, cy = height * 0.5;
  const double dx = x - cx - warp.tx, dy = y - cy - warp.ty;
  const double u = cs * dx + sn * dy, v = -sn * dx + cs * dy;
  // Zoom scales about the centre, as the warp does: at width 640, angle 0, zoom 1 and tx 2, pixel
  // x 0 gives dx -322 and sx -2, so it samples 2 pixels outside.
  const double sx = ((u + cx) - cx) * warp.zoom + cx;
  const double sy = ((v + cy) - cy) * warp.zoom + cy;
  const double beyond_x = std::max(-sx, sx - width);
  const double beyond_y = std::max(-sy, sy - height);
  const double beyond = std::max(beyond_x, beyond_y);
  return beyond > kInsideMargin ? beyond : 0.0;
}

}  // namespace

Coverage frame_coverage(const std::vector<FrameWarp> &warps, int width, int height) {
  Coverage coverage;
  for (const FrameWarp &warp : warps) {
    coverage.kept = std::min(coverage.kept, warp.zoom);
    const double sn = std::sin(warp.angle), cs = std::cos(warp.angle);
    double worst = 0.0;
    for (int y : {0, height - 1}) {
      for (int x : {0, width - 1}) worst = std::max(worst, outside_by(warp, sn, cs, x, y, width, height));
    }
    if (worst > 0.0) {
      ++coverage.border_frames;
      coverage.worst_border_px = std::max(coverage.worst_border_px, worst);
    }
  }
  return coverage;
}
