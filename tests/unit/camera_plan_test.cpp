// The optical mode's plan from a measured path: the least crop that keeps
// the path about as steady as the largest crop allowed would, never more
// crop than allowed (every frame covered), a measured zoom that is only
// measuring error left alone, a held horizon, and the same plan whether
// its independent parts share two threads or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "motion/banded_solver.h"
#include "motion/camera_plan.h"
#include "pipeline/row_executor.h"

namespace {

constexpr int kW = 640, kH = 360;

// A camera held still with a seeded shake of `shake` pixels and `turn`
// radians.
MeasuredPath shaken(int n, std::uint32_t seed, double shake, double turn) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> jitter(0.0, 1.0);
  MeasuredPath m;
  for (int k = 0; k < n; ++k) m.path.push_back(PathPoint{shake * jitter(rng), shake * jitter(rng), turn * jitter(rng)});
  m.log_zoom.assign(static_cast<std::size_t>(n), 0.0);
  m.segment_starts = {0};
  return m;
}

CameraPlan plan(const MeasuredPath &m, double min_zoom, bool lock_horizon = false, SplitWork split = nullptr) {
  CameraPlanRequest r;
  r.split = split;
  r.measured = &m;
  r.strength = 8;
  r.width = kW;
  r.height = kH;
  r.min_zoom = min_zoom;
  r.lock_horizon = lock_horizon;
  CameraPlan p;
  EXPECT_EQ(plan_camera(r, &p), PathPlanStatus::Planned);
  EXPECT_EQ(p.corrections.size(), m.path.size());
  return p;
}

// RMS departure of x and y from their own moving average of a second.
double unsteadiness(const std::vector<PathPoint> &s) {
  std::vector<double> x, y, dx, dy;
  for (const PathPoint &p : s) {
    x.push_back(p.x);
    y.push_back(p.y);
  }
  departure_from_average(x, average_radius(30.0), dx);
  departure_from_average(y, average_radius(30.0), dy);
  double sum = 0.0;
  for (std::size_t k = 0; k < s.size(); ++k) sum += dx[k] * dx[k] + dy[k] * dy[k];
  return std::sqrt(sum / static_cast<double>(s.size()));
}

// The smallest zoom any frame of the plan needs: at least the plan's zoom
// when every frame is covered.
double covering(const CameraPlan &p) {
  return choose_zoom(p.corrections.data(), static_cast<int>(p.corrections.size()), kW, kH, 0, nullptr);
}

// Every chunk after the first on a thread of its own, the first on the
// calling thread, all at once.
void thread_per_chunk(void (*fn)(const void *, int, int), const void *arg, int count, int chunk) {
  std::vector<std::thread> others;
  for (int begin = chunk; begin < count; begin += chunk)
    others.emplace_back([=] { fn(arg, begin, std::min(count, begin + chunk)); });
  fn(arg, 0, std::min(count, chunk));
  for (std::thread &t : others) t.join();
}

}  // namespace

TEST(CameraPlan, TakesTheLeastCropThatKeepsThePathAsSteady) {
  for (double shake : {0.5, 2.0}) {
    SCOPED_TRACE(shake);
    const MeasuredPath m = shaken(240, 3, shake, 0.0005);
    const CameraPlan chosen = plan(m, 0.85);
    // A shake of a pixel or two needs a crop of a few percent, not the 15%
    // allowed.
    EXPECT_GT(chosen.zoom, 0.95);
    EXPECT_NEAR(chosen.crop_percent, 100.0 * (1.0 - chosen.zoom), 1e-9);
    EXPECT_GE(covering(chosen), chosen.zoom - 1e-9);
    // About as steady as the path planned within the whole 15%.
    PathPlanRequest widest;
    widest.path = &m.path;
    widest.segment_starts = &m.segment_starts;
    widest.strength = 8;
    widest.zoom = 0.85;
    widest.width = kW;
    widest.height = kH;
    std::vector<PathPoint> steadiest;
    ASSERT_EQ(optimise_camera_path(widest, &steadiest), PathPlanStatus::Planned);
    EXPECT_LE(unsteadiness(chosen.smooth), 1.05 * unsteadiness(steadiest) + 0.05);
    EXPECT_LT(unsteadiness(chosen.smooth), 0.2 * unsteadiness(m.path));
  }
}

TEST(CameraPlan, NeverCropsMoreThanAllowed) {
  // A shake far beyond what 1% or 3% of crop reaches: the plan takes all of
  // it and not a hair more, and no frame shows a border. With a camera
  // whose zoom wavers too, a frame that zoomed out from the smooth zoom
  // shows the picture magnified by its own scale as well: it too keeps at
  // least the share allowed.
  for (double zoom_shake : {0.0, 0.004}) {
    SCOPED_TRACE(zoom_shake);
    MeasuredPath m = shaken(200, 5, 12.0, 0.01);
    std::mt19937 rng(9);
    std::normal_distribution<double> jitter(0.0, zoom_shake);
    for (double &z : m.log_zoom) z = jitter(rng);
    for (double min_zoom : {0.99, 0.97}) {
      SCOPED_TRACE(min_zoom);
      const CameraPlan p = plan(m, min_zoom);
      EXPECT_GE(p.zoom, min_zoom);
      EXPECT_LE(p.crop_percent, 100.0 * (1.0 - min_zoom) + 1e-9);
      EXPECT_GE(covering(p), p.zoom - 1e-9);
      double kept = 1.0;
      for (const Correction &c : p.corrections) kept = std::min(kept, p.zoom * c.scale);
      EXPECT_GE(kept, min_zoom - 1e-9);
    }
  }
}

TEST(CameraPlan, AZoomThatWaversOnlyByItsMeasuringErrorKeepsItsScale) {
  // The measured zoom of a camera that does not zoom wavers by the
  // measuring error alone (here 0.02 px at the half-diagonal): the plan
  // leaves it be, every frame at its own scale, rather than spend the crop
  // on it and scale the picture by the error. A zoom that wavers by pixels
  // is smoothed.
  struct Case {
    double zoom_shake;
    bool smoothed;
  };
  for (const Case &c : {Case{5e-5, false}, Case{0.004, true}}) {
    SCOPED_TRACE(c.zoom_shake);
    MeasuredPath m = shaken(120, 5, 12.0, 0.01);
    std::mt19937 rng(9);
    std::normal_distribution<double> jitter(0.0, c.zoom_shake);
    for (double &z : m.log_zoom) z = jitter(rng);
    const CameraPlan p = plan(m, 0.97);
    double scaled = 0.0;
    for (const Correction &correction : p.corrections) scaled = std::max(scaled, std::fabs(correction.scale - 1.0));
    if (c.smoothed)
      EXPECT_GT(scaled, 1e-3);
    else
      EXPECT_LT(scaled, 1e-12);
  }
}

TEST(CameraPlan, AHeldHorizonKeepsTheMeanRoll) {
  const MeasuredPath m = shaken(150, 7, 2.0, 0.01);
  double mean = 0.0;
  for (const PathPoint &p : m.path) mean += p.angle;
  mean /= static_cast<double>(m.path.size());
  // With the crop its turns need, every frame is held at the mean roll.
  const double zoom = horizon_zoom(m.path, mean, kW, kH);
  const CameraPlan held = plan(m, zoom, true);
  for (std::size_t k = 0; k < m.path.size(); ++k) {
    EXPECT_EQ(held.smooth[k].angle, mean) << k;
    EXPECT_NEAR(held.corrections[k].angle, m.path[k].angle - mean, 1e-15) << k;
  }
  EXPECT_GE(covering(held), held.zoom - 1e-9);
  // With less crop than that, the turn is removed as far as the crop
  // reaches: no frame is turned away from the mean, and none shows a border.
  const CameraPlan short_of_it = plan(m, 1.0 - 0.5 * (1.0 - zoom), true);
  for (std::size_t k = 0; k < m.path.size(); ++k) {
    const double from_mean = short_of_it.smooth[k].angle - mean, measured_from_mean = m.path[k].angle - mean;
    EXPECT_LE(std::fabs(from_mean), std::fabs(measured_from_mean) + 1e-15) << k;
    EXPECT_GE(from_mean * measured_from_mean, 0.0) << k;
  }
  EXPECT_GE(covering(short_of_it), short_of_it.zoom - 1e-9);
}

TEST(CameraPlan, APlanSharedBetweenThreadsIsTheSame) {
  // Paths split in two parts, their zoom wavering: every part of the solver
  // runs; one needs about the least zoom, the other far less (the crop's
  // search goes each way). Bit for bit the plan of one thread, with the row
  // executor's helper and with a thread for every part of the work.
  struct Case {
    double shake, turn, zoom_shake;
  };
  for (const Case &c : {Case{6.0, 0.006, 0.003}, Case{0.1, 0.0001, 0.0}}) {
    SCOPED_TRACE(c.shake);
    MeasuredPath m = shaken(160, 11, c.shake, c.turn);
    std::mt19937 rng(4);
    std::normal_distribution<double> jitter(0.0, c.zoom_shake);
    for (double &z : m.log_zoom) z = jitter(rng);
    m.segment_starts = {0, 80};
    const CameraPlan alone = plan(m, 0.94);
    for (SplitWork split : {&run_rows_split, &thread_per_chunk}) {
      const CameraPlan shared = plan(m, 0.94, false, split);
      EXPECT_EQ(shared.zoom, alone.zoom);
      EXPECT_EQ(shared.crop_percent, alone.crop_percent);
      ASSERT_EQ(shared.corrections.size(), alone.corrections.size());
      ASSERT_EQ(shared.smooth_log_zoom, alone.smooth_log_zoom);
      for (std::size_t k = 0; k < alone.corrections.size(); ++k) {
        const PathPoint &s = shared.smooth[k], &a = alone.smooth[k];
        const Correction &sc = shared.corrections[k], &ac = alone.corrections[k];
        ASSERT_TRUE(s.x == a.x && s.y == a.y && s.angle == a.angle) << k;
        ASSERT_TRUE(sc.tx == ac.tx && sc.ty == ac.ty && sc.angle == ac.angle && sc.scale == ac.scale) << k;
      }
    }
  }
}
