// The optimised camera path: it follows the path at strength 0, smooths far
// more than the moving average within the same crop, never needs more crop
// than it was given, smooths each part of a split path on its own, and
// joins its solving windows without a seam.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "motion/path_optimizer.h"
#include "motion/smoothing.h"

namespace {

constexpr int kW = 640, kH = 480;

// A pan with a slow drift (or a still camera) and a seeded, frame-to-frame shake.
std::vector<PathPoint> shaky_path(int n, std::uint32_t seed, double shake = 3.0, double turn = 0.004,
                                  bool pan = true) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> jitter(0.0, 1.0);
  std::vector<PathPoint> p(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double move = pan ? 1.0 : 0.0;
    p[k] = PathPoint{move * (0.8 * k + 20.0 * std::sin(k * 0.01)) + shake * jitter(rng),
                     -move * 0.3 * k + shake * jitter(rng), move * 0.02 * std::sin(k * 0.013) + turn * jitter(rng)};
  }
  return p;
}

std::vector<PathPoint> optimise(const std::vector<PathPoint> &path, int strength, double zoom,
                                std::vector<int> starts = {0}) {
  PathPlanRequest r;
  r.path = &path;
  r.segment_starts = &starts;
  r.strength = strength;
  r.zoom = zoom;
  r.width = kW;
  r.height = kH;
  return optimise_camera_path(r);
}

// Root mean square of the second differences of x and y: how much shake is left.
double roughness(const std::vector<PathPoint> &s) {
  double sum = 0.0;
  for (std::size_t k = 2; k < s.size(); ++k) {
    const double ax = s[k].x - 2 * s[k - 1].x + s[k - 2].x, ay = s[k].y - 2 * s[k - 1].y + s[k - 2].y;
    sum += ax * ax + ay * ay;
  }
  return std::sqrt(sum / static_cast<double>(s.size() - 2));
}

// The zoom the default mode chooses for a path at a strength.
double default_zoom(const std::vector<PathPoint> &path, int strength) {
  std::vector<PathPoint> smoothed;
  std::vector<Correction> c;
  const int n = static_cast<int>(path.size());
  smooth_path(path.data(), n, strength, smoothed);
  form_corrections(path.data(), smoothed.data(), n, c);
  double crop = 0.0;
  return fit_zoom(c, kW, kH, 0, &crop);
}

// The zoom that keeps every frame of `smooth` covered, checked exactly.
double covering_zoom(const std::vector<PathPoint> &path, const std::vector<PathPoint> &smooth) {
  std::vector<Correction> c;
  form_corrections(path.data(), smooth.data(), static_cast<int>(path.size()), c);
  double crop = 0.0;
  return fit_zoom(c, kW, kH, 0, &crop);
}

}  // namespace

TEST(PathOptimizer, StrengthZeroFollowsThePath) {
  const auto path = shaky_path(120, 1);
  const auto s = optimise(path, 0, 0.9);
  ASSERT_EQ(s.size(), path.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    EXPECT_EQ(s[k].x, path[k].x);
    EXPECT_EQ(s[k].angle, path[k].angle);
  }
}

TEST(PathOptimizer, SmoothsMoreThanTheMovingAverageWithinTheSameCrop) {
  const auto path = shaky_path(600, 2);
  for (int strength : {3, 5, 10}) {
    SCOPED_TRACE(strength);
    const double zoom = default_zoom(path, strength);
    const auto s = optimise(path, strength, zoom);
    std::vector<PathPoint> average;
    smooth_path(path.data(), static_cast<int>(path.size()), strength, average);
    EXPECT_LT(roughness(s), 0.5 * roughness(average));
    // The exact corner check: never more crop than the default mode's (a
    // hair of slack for the linearised turn).
    EXPECT_GE(covering_zoom(path, s), zoom - 1e-3);
  }
}

TEST(PathOptimizer, KeepsEveryFrameCoveredAtTheGivenZoom) {
  // Strong shake and turns against a tight crop: the reach binds often.
  for (std::uint32_t seed : {3u, 4u, 5u}) {
    const auto path = shaky_path(400, seed, 8.0, 0.01);
    for (double zoom : {0.97, 0.9, 0.8}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " zoom " << zoom);
      EXPECT_GE(covering_zoom(path, optimise(path, 10, zoom)), zoom - 1e-3);
    }
  }
}

TEST(PathOptimizer, EachPartOfASplitPathIsSmoothedOnItsOwn) {
  auto path = shaky_path(160, 6);
  // A cut at frame 90: what follows starts 500 pixels away.
  for (std::size_t k = 90; k < path.size(); ++k) path[k].x += 500.0;
  const auto split = optimise(path, 8, 0.9, {0, 90});
  const std::vector<PathPoint> tail(path.begin() + 90, path.end());
  const auto alone = optimise(tail, 8, 0.9);
  for (std::size_t k = 0; k < tail.size(); ++k) {
    EXPECT_NEAR(split[90 + k].x, alone[k].x, 1e-6);
    EXPECT_NEAR(split[90 + k].y, alone[k].y, 1e-6);
  }
  EXPECT_GE(covering_zoom(path, split), 0.9 - 1e-3);
}

TEST(PathOptimizer, WindowsJoinWithoutASeam) {
  // A still camera with a small shake, long enough for several windows: the
  // smooth path barely moves anywhere, also where one window hands over to
  // the next.
  const auto still = shaky_path(1000, 7, 1.0, 0.0, false);
  const auto s = optimise(still, 10, 0.95);
  double largest_step = 0.0;
  for (std::size_t k = 1; k < s.size(); ++k) largest_step = std::max(largest_step, std::fabs(s[k].x - s[k - 1].x));
  EXPECT_LT(largest_step, 0.1);
}
