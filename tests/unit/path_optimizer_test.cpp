// The optimised camera path: it follows the path at strength 0, holds still
// and pans straight where a camera operator would, smooths far more than the
// moving average within the same crop, is as steady as a tight crop allows,
// never needs more crop than it was given, moves each frame's reach between
// the turn and the shift by the turn's weight, smooths each part of a split
// path on its own without a jump at the split, joins its solving windows
// without a seam, and says when the solver fails.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "motion/banded_solver.h"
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
                                std::vector<int> starts = {0}, double angle_weight = 1.0) {
  PathPlanRequest r;
  r.angle_weight = angle_weight;
  r.path = &path;
  r.segment_starts = &starts;
  r.strength = strength;
  r.zoom = zoom;
  r.width = kW;
  r.height = kH;
  std::vector<PathPoint> smooth;
  EXPECT_EQ(optimise_camera_path(r, &smooth), PathPlanStatus::Planned);
  return smooth;
}

// The largest |j-th difference| of x over frames first .. last (inclusive).
double largest_difference(const std::vector<double> &v, int order, int first, int last) {
  double largest = 0.0;
  for (int k = first; k + order <= last; ++k) {
    const double d = order == 1 ? v[k + 1] - v[k] : v[k + 2] - 2.0 * v[k + 1] + v[k];
    largest = std::max(largest, std::fabs(d));
  }
  return largest;
}

std::vector<double> xs(const std::vector<PathPoint> &path) {
  std::vector<double> x;
  for (const PathPoint &p : path) x.push_back(p.x);
  return x;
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
  MovingAveragePlan plan;
  EXPECT_TRUE(plan_moving_average(path, strength, kW, kH, 0, &plan));
  return plan.zoom;
}

// The zoom that keeps every frame of `smooth` covered, checked exactly.
double covering_zoom(const std::vector<PathPoint> &path, const std::vector<PathPoint> &smooth) {
  std::vector<Correction> c;
  form_corrections(path.data(), smooth.data(), static_cast<int>(path.size()), c);
  double crop = 0.0;
  return fit_zoom(c, kW, kH, 0, &crop);
}

// RMS over frames of the departure of v from its moving average.
double rms_departure(const std::vector<double> &v, int radius) {
  std::vector<double> away;
  departure_from_average(v, radius, away);
  double sum = 0.0;
  for (double d : away) sum += d * d;
  return std::sqrt(sum / static_cast<double>(away.size()));
}

// The least RMS departure from its moving average that any path within
// `reach` of p has: accelerated projected gradient on the convex quadratic
// (the departure's operator has norm at most 2, so a step of 1/8 is safe).
double least_departure(const std::vector<double> &p, double reach, int radius) {
  const int n = static_cast<int>(p.size());
  std::vector<double> s = p, y = p, prev = p, d, g;
  double t = 1.0;
  for (int it = 0; it < 3000; ++it) {
    departure_from_average(y, radius, d);
    departure_transposed(d, radius, g);
    for (int k = 0; k < n; ++k) s[k] = std::clamp(y[k] - 0.125 * g[k], p[k] - reach, p[k] + reach);
    const double t1 = 0.5 * (1.0 + std::sqrt(1.0 + 4.0 * t * t));
    for (int k = 0; k < n; ++k) y[k] = s[k] + (t - 1.0) / t1 * (s[k] - prev[k]);
    prev = s;
    t = t1;
  }
  return rms_departure(s, radius);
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

TEST(PathOptimizer, TheTurnsWeightMovesTheReachBetweenTurnAndShiftFrameByFrame) {
  // A strong shake and turn against a tight crop, so that the turn and the
  // shift both press against the reach at many frames: weighed more, the
  // turn takes reach from the shift there and keeps less of its shake, the
  // shift more; every frame stays covered either way.
  const auto path = shaky_path(300, 9, 6.0, 0.01);
  const int radius = average_radius(30.0);
  auto rms_departure = [&](const std::vector<PathPoint> &s, double PathPoint::*component, double unit) {
    std::vector<double> v, away;
    for (const PathPoint &p : s) v.push_back(p.*component * unit);
    departure_from_average(v, radius, away);
    double sum = 0.0;
    for (double d : away) sum += d * d;
    return std::sqrt(sum / static_cast<double>(away.size()));
  };
  std::array<double, 2> turn{}, shift{};
  const std::array<double, 2> weights{0.25, 4.0};
  for (int i = 0; i < 2; ++i) {
    const auto s = optimise(path, 10, 0.93, {0}, weights[i]);
    EXPECT_GE(covering_zoom(path, s), 0.93 - 1e-3);
    turn[i] = rms_departure(s, &PathPoint::angle, 0.5 * kW);
    shift[i] = std::hypot(rms_departure(s, &PathPoint::x, 1.0), rms_departure(s, &PathPoint::y, 1.0));
  }
  EXPECT_LT(turn[1], 0.5 * turn[0]);
  EXPECT_GT(shift[1], 1.15 * shift[0]);
}

TEST(PathOptimizer, HoldsStillEasesIntoPansAndPansStraightWhereSquaresWouldWobble) {
  // A camera held still with a shake of about 1.5 pixels, then panning at
  // 1.2 pixels a frame with the same shake, then still again: 600 frames,
  // so three windows, all well within the crop's reach (16 by 12 pixels at
  // zoom 0.95). The path eases into the pan and out of it over as many
  // frames as the reach lets it (a sudden start is shake too), so the still
  // parts are still only away from the pan.
  std::mt19937 rng(21);
  std::normal_distribution<double> shake(0.0, 1.5);
  std::vector<PathPoint> path(600);
  for (int k = 0; k < 600; ++k)
    path[k] = PathPoint{1.2 * std::clamp(k - 150, 0, 300) + shake(rng), shake(rng), 0.002 * shake(rng)};
  const std::vector<PathPoint> s = optimise(path, 10, 0.95);
  const std::vector<double> x = xs(s);
  // Away from the changes of motion, each still part stands still (it
  // drifts by less than a pixel a second) and the pan is a straight line to
  // a hundredth of a pixel; nowhere does the speed change by more than a
  // twentieth of a pixel from frame to frame.
  EXPECT_LT(largest_difference(x, 1, 0, 30), 0.02);
  EXPECT_LT(largest_difference(x, 2, 240, 380), 1e-2);
  EXPECT_LT(largest_difference(x, 1, 570, 599), 0.02);
  EXPECT_LT(largest_difference(x, 2, 0, 599), 0.05);
  double y_step = 0.0, turn_step = 0.0;
  for (int k = 1; k < 600; ++k) {
    y_step = std::max(y_step, std::fabs(s[k].y - s[k - 1].y));
    turn_step = std::max(turn_step, std::fabs(s[k].angle - s[k - 1].angle));
  }
  EXPECT_LT(y_step, 1e-3);
  EXPECT_LT(turn_step, 1e-5);

  // Squared differences, weighed alike and with the crop's reach unused,
  // leave a wobble of the shake in every part.
  SmoothingSystem squares;
  std::array<std::vector<double>, 3> diff{std::vector<double>(599, 10.0), std::vector<double>(598, 1.0),
                                          std::vector<double>(597, 100.0)};
  ASSERT_TRUE(squares.factor(std::vector<double>(600, 1e-3), diff));
  std::vector<double> rhs, q;
  for (const PathPoint &p : path) rhs.push_back(1e-3 * p.x);
  ASSERT_TRUE(squares.solve(rhs, q));
  EXPECT_GT(largest_difference(q, 1, 10, 110), 1e-2);
  EXPECT_GT(largest_difference(q, 2, 240, 380), 1e-3);
}

TEST(PathOptimizer, APartAfterASplitStartsWhereThePictureWasAndMovesOnItsOwn) {
  // A still camera, then a pair without trustworthy motion at frame 90 (the
  // path does not move across it), then a pan: the picture does not jump at
  // the split, and the still part does not anticipate the pan (no
  // difference reaches across the split).
  std::mt19937 rng(6);
  std::normal_distribution<double> shake(0.0, 1.0);
  std::vector<PathPoint> path(220);
  for (int k = 0; k < 220; ++k) path[k] = PathPoint{1.5 * std::max(0, k - 90) + shake(rng), shake(rng), 0.0};
  path[90] = path[89];
  const auto split = optimise(path, 8, 0.9, {0, 90});
  EXPECT_NEAR(split[90].x - path[90].x, split[89].x - path[89].x, 1e-6);
  EXPECT_NEAR(split[90].y - path[90].y, split[89].y - path[89].y, 1e-6);
  EXPECT_NEAR(split[90].angle - path[90].angle, split[89].angle - path[89].angle, 1e-9);
  EXPECT_LT(largest_difference(xs(split), 1, 5, 89), 1e-3);
  EXPECT_GE(covering_zoom(path, split), 0.9 - 1e-3);
  // A jump in the path at a split (as after a cut) is kept in the path, not
  // in the picture.
  auto jumped = path;
  for (std::size_t k = 90; k < jumped.size(); ++k) jumped[k].x += 500.0;
  const auto moved = optimise(jumped, 8, 0.9, {0, 90});
  EXPECT_NEAR(moved[90].x - jumped[90].x, moved[89].x - jumped[89].x, 1e-6);
  EXPECT_GE(covering_zoom(jumped, moved), 0.9 - 1e-3);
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

TEST(PathOptimizer, APathThatIsNotFiniteIsASolverFailureNotMemory) {
  auto path = shaky_path(50, 8);
  path[20].x = std::numeric_limits<double>::quiet_NaN();
  const std::vector<int> starts{0};
  PathPlanRequest r;
  r.path = &path;
  r.segment_starts = &starts;
  r.strength = 5;
  r.zoom = 0.9;
  r.width = kW;
  r.height = kH;
  std::vector<PathPoint> smooth;
  EXPECT_EQ(optimise_camera_path(r, &smooth), PathPlanStatus::SolverFailed);
}

TEST(PathOptimizer, WhereTheReachIsTightThePathIsAsSteadyAsTheReachAllows) {
  // A still camera shaken by 2 pixels each way against a crop of 1% (a
  // reach of 3.2 by 2.4 pixels): the shake's peaks go beyond the reach, no
  // still stretch can be had, and the path departs from its moving average
  // hardly more than the least any path within the reach does.
  const int radius = average_radius(30.0);
  const double zoom = 0.99;
  const CropReach reach = crop_reach(zoom, kW, kH);
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    auto path = shaky_path(300, seed, 2.0, 0.0, false);
    const auto s = optimise(path, 5, zoom);
    for (double PathPoint::*axis : {&PathPoint::x, &PathPoint::y}) {
      std::vector<double> measured, smooth;
      for (std::size_t k = 0; k < path.size(); ++k) {
        measured.push_back(path[k].*axis);
        smooth.push_back(s[k].*axis);
      }
      const double least = least_departure(measured, axis == &PathPoint::x ? reach.x : reach.y, radius);
      EXPECT_LT(rms_departure(smooth, radius), 1.01 * least);
    }
  }
}
