// One 16x16 block followed from the current image into the previous one.
#include "motion/block_track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int kPixels = kTrackBlock * kTrackBlock;
constexpr int kMaxRadius = 8;
constexpr int kRefineSteps = 4;

// A block is flat when its mean squared gradient along its weaker direction
// is below this (8-bit levels squared per sample): noise would place it. It
// is low enough for the faint texture of a plain wall or tablecloth, whose
// blocks often are all a background shows; the residual check below drops
// those that noise misplaces.
constexpr double kMinGradient = 0.5;
// A match is lost when the remaining error is more than this share of the
// block's own variance: the block shows something else in the other image.
constexpr double kMaxResidualShare = 0.25;

inline int sample(const LumaView &v, int x, int y) {
  return v.data[static_cast<std::ptrdiff_t>(y) * v.stride + x];
}

// The samples of the previous image around a block's integer match, as
// doubles: the Lucas-Kanade steps stay within a sample of that match and
// read every sample there several times, so each is converted once.
struct Neighbourhood {
  // The block and the neighbours of its bilinear samples, a sample each way.
  static constexpr int kSide = kTrackBlock + 3;
  int x0, y0;  // the image sample at v[0]
  double v[kSide * kSide];

  // Around the block whose top-left sample is (bx, by) displaced by (dx, dy).
  Neighbourhood(const LumaView &image, int bx, int by, int dx, int dy) : x0(bx + dx - 1), y0(by + dy - 1) {
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) v[r * kSide + c] = sample(image, x0 + c, y0 + r);
  }
};

// The block's samples displaced by a fraction of a sample: every sample of
// a block shares the fractional part of the displacement, so the four
// bilinear weights are worked out once.
struct Displaced {
  const double *base;  // the sample at the displaced block's top-left, rounded down
  double w00, w01, w10, w11;

  // The top-left at image position (x, y), within a sample of the
  // neighbourhood's match.
  Displaced(const Neighbourhood &n, double x, double y) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    base = n.v + (iy - n.y0) * Neighbourhood::kSide + (ix - n.x0);
    w00 = (1.0 - fx) * (1.0 - fy);
    w01 = fx * (1.0 - fy);
    w10 = (1.0 - fx) * fy;
    w11 = fx * fy;
  }
  // Sample (c, r) of the block, c and r in 0 .. kTrackBlock - 1.
  double at(int c, int r) const {
    const double *p = base + r * Neighbourhood::kSide + c;
    return w00 * p[0] + w01 * p[1] + w10 * p[Neighbourhood::kSide] + w11 * p[Neighbourhood::kSide + 1];
  }
};

// Offset of the minimum of the parabola through (-1, a), (0, b), (1, c), within +-0.5.
double parabola_minimum(double a, double b, double c) {
  const double curvature = a - 2.0 * b + c;
  if (curvature <= 0.0) return 0.0;
  const double t = 0.5 * (a - c) / curvature;
  return t < -0.5 ? -0.5 : (t > 0.5 ? 0.5 : t);
}


void block_gradients(const LumaView &cur, int bx, int by, BlockPatch &g) {
  // The sums are of whole levels and of twice the gradients, kept as
  // integers: each is then the exact value whatever the order it is added
  // up in, and so is every sum of the tensor and the variance below.
  std::int64_t xx = 0, xy = 0, yy = 0, sum = 0, squares = 0;
  g.bx = bx;
  g.by = by;
  for (int r = 0; r < kTrackBlock; ++r) {
    for (int c = 0; c < kTrackBlock; ++c) {
      const int x = bx + c, y = by + r, i = r * kTrackBlock + c;
      const int dx = sample(cur, x + 1, y) - sample(cur, x - 1, y);
      const int dy = sample(cur, x, y + 1) - sample(cur, x, y - 1);
      const int v = sample(cur, x, y);
      g.gx[i] = 0.5 * dx;
      g.gy[i] = 0.5 * dy;
      g.value[i] = v;
      xx += dx * dx;
      xy += dx * dy;
      yy += dy * dy;
      sum += v;
      squares += v * v;
    }
  }
  g.gxx = 0.25 * static_cast<double>(xx);
  g.gxy = 0.25 * static_cast<double>(xy);
  g.gyy = 0.25 * static_cast<double>(yy);
  // The sum of squared deviations from the mean, n sum(v^2) - sum(v)^2 over n.
  g.variance_sum = static_cast<double>(kPixels * squares - sum * sum) / kPixels;
}

// Smaller eigenvalue of the structure tensor, per sample.
double weaker_gradient(const BlockPatch &g) {
  const double half_trace = 0.5 * (g.gxx + g.gyy);
  const double det = g.gxx * g.gyy - g.gxy * g.gxy;
  const double disc = std::sqrt(std::fmax(0.0, half_trace * half_trace - det));
  return (half_trace - disc) / kPixels;
}

// Sum of squared differences between the block and the previous image at
// displacement (dx, dy), bilinearly sampled.
double residual_sum(const Neighbourhood &prev, const BlockPatch &g, double dx, double dy) {
  const Displaced shifted(prev, g.bx + dx, g.by + dy);
  double sum = 0.0;
  for (int r = 0; r < kTrackBlock; ++r) {
    for (int c = 0; c < kTrackBlock; ++c) {
      const double e = shifted.at(c, r) - g.value[r * kTrackBlock + c];
      sum += e * e;
    }
  }
  return sum;
}

// Integer search: the displacement of least SSD within the window, and the
// costs of its four neighbours for the quadratic fit. False when the window
// leaves no room for them.
struct IntegerMatch {
  int dx, dy;
  double left, centre, right, up, down;
};

bool integer_search(const LumaView &prev, const LumaView &cur, int bx, int by, double pred_dx,
                    double pred_dy, int radius, Ssd16Fn ssd, IntegerMatch *match) {
  const int cx = static_cast<int>(std::lround(pred_dx));
  const int cy = static_cast<int>(std::lround(pred_dy));
  // Keep a sample of room on each side for the neighbours and the bilinear steps.
  const int x_lo = std::max(cx - radius, 1 - bx), x_hi = std::min(cx + radius, prev.width - kTrackBlock - 2 - bx);
  const int y_lo = std::max(cy - radius, 1 - by), y_hi = std::min(cy + radius, prev.height - kTrackBlock - 2 - by);
  if (x_lo > x_hi || y_lo > y_hi) return false;
  const std::uint8_t *block = cur.data + static_cast<std::ptrdiff_t>(by) * cur.stride + bx;
  auto cost = [&](int dx, int dy) {
    const std::uint8_t *p = prev.data + static_cast<std::ptrdiff_t>(by + dy) * prev.stride + bx + dx;
    return static_cast<double>(ssd(p, prev.stride, block, cur.stride));
  };
  double best = std::numeric_limits<double>::infinity();
  int best_dx = cx, best_dy = cy;
  for (int dy = y_lo; dy <= y_hi; ++dy) {
    for (int dx = x_lo; dx <= x_hi; ++dx) {
      const double c = cost(dx, dy);
      if (c < best) {
        best = c;
        best_dx = dx;
        best_dy = dy;
      }
    }
  }
  // A minimum on the border of the search window may not be the cost's
  // minimum, and the quadratic fit needs the four neighbours inside.
  if (best_dx == cx - radius || best_dx == cx + radius || best_dy == cy - radius || best_dy == cy + radius)
    return false;
  if (best_dx - 1 < 1 - bx || best_dx + 1 > prev.width - kTrackBlock - 2 - bx || best_dy - 1 < 1 - by ||
      best_dy + 1 > prev.height - kTrackBlock - 2 - by)
    return false;
  *match = {best_dx,
            best_dy,
            cost(best_dx - 1, best_dy),
            best,
            cost(best_dx + 1, best_dy),
            cost(best_dx, best_dy - 1),
            cost(best_dx, best_dy + 1)};
  return true;
}

}  // namespace

bool prepare_block(const LumaView &cur, int bx, int by, BlockPatch *patch) {
  block_gradients(cur, bx, by, *patch);
  return weaker_gradient(*patch) >= kMinGradient;
}

TrackResult track_block(const LumaView &prev, const LumaView &cur, int bx, int by, double pred_dx,
                        double pred_dy, int radius, Ssd16Fn ssd, BlockTrack *track) {
  BlockPatch patch;
  if (!prepare_block(cur, bx, by, &patch)) return TrackResult::Flat;
  return track_prepared(prev, cur, patch, pred_dx, pred_dy, radius, ssd, track);
}

TrackResult track_prepared(const LumaView &prev, const LumaView &cur, const BlockPatch &g, double pred_dx,
                           double pred_dy, int radius, Ssd16Fn ssd, BlockTrack *track) {
  const int bx = g.bx, by = g.by;
  IntegerMatch m{};
  if (!integer_search(prev, cur, bx, by, pred_dx, pred_dy, std::min(radius, kMaxRadius), ssd, &m))
    return TrackResult::Lost;
  double dx = m.dx + parabola_minimum(m.left, m.centre, m.right);
  double dy = m.dy + parabola_minimum(m.up, m.centre, m.down);

  // Lucas-Kanade steps: prev(x + d + s) ~ prev(x + d) + grad . s = cur(x),
  // with the current block's gradients standing in for the previous one's.
  const double det = g.gxx * g.gyy - g.gxy * g.gxy;
  const double lo_x = 1.0 - bx, hi_x = prev.width - kTrackBlock - 2.0 - bx;
  const double lo_y = 1.0 - by, hi_y = prev.height - kTrackBlock - 2.0 - by;
  // Every step starts within a sample of the integer match (the one that
  // leaves it ends the tracking), and so does the residual's displacement.
  const Neighbourhood around(prev, bx, by, m.dx, m.dy);
  for (int step = 0; step < kRefineSteps; ++step) {
    const Displaced shifted(around, bx + dx, by + dy);
    double bxs = 0.0, bys = 0.0;
    for (int r = 0; r < kTrackBlock; ++r) {
      for (int c = 0; c < kTrackBlock; ++c) {
        const int i = r * kTrackBlock + c;
        const double e = g.value[i] - shifted.at(c, r);
        bxs += g.gx[i] * e;
        bys += g.gy[i] * e;
      }
    }
    const double sx = (g.gyy * bxs - g.gxy * bys) / det;
    const double sy = (g.gxx * bys - g.gxy * bxs) / det;
    dx += sx;
    dy += sy;
    if (std::fabs(dx - m.dx) > 1.0 || std::fabs(dy - m.dy) > 1.0 || dx < lo_x || dx > hi_x || dy < lo_y ||
        dy > hi_y)
      return TrackResult::Lost;
    if (sx * sx + sy * sy < 1e-6) break;
  }
  if (residual_sum(around, g, dx, dy) > kMaxResidualShare * g.variance_sum) return TrackResult::Lost;
  const double half = 0.5 * (kTrackBlock - 1);
  track->px = bx + half - 0.5 * (cur.width - 1);
  track->py = by + half - 0.5 * (cur.height - 1);
  track->dx = dx;
  track->dy = dy;
  return TrackResult::Tracked;
}
