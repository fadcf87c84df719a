// The camera path of the "optical" mode: banded least squares on the
// differences of the path, kept within the crop's reach by alternating
// directions.
#include "motion/path_optimizer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "motion/banded_solver.h"
#include "motion/smoothing.h"

namespace {

constexpr int kWindow = 300;      // frames solved together
constexpr int kCommit = 200;      // of which the first are kept; the rest only shapes them
constexpr int kContext = 3;       // kept frames before a window, held fixed (the third difference)
// Rounds of the alternating directions: until the smooth path and its
// projection onto the crop's reach agree within kSettled pixels, at most
// kRounds; kRho weighs their agreement.
constexpr int kRounds = 3000;
constexpr double kSettled = 1e-3;
constexpr double kRho = 1.0;
constexpr double kPin = 1e6;      // weight of a held value
// Weights of the squared first, second and third differences: steady pans
// are cheap, changes of speed dear, jerks dearest, so the path keeps still
// where the crop lets it, pans steadily and eases into and out of a pan.
constexpr double kDiffWeight[3] = {1.0, 10.0, 100.0};
// The share of the crop's reach the angle may take lies between these; the
// rest is left to x and y.
constexpr double kMinAngleShare = 0.15;
constexpr double kMaxAngleShare = 0.85;
// The corner constraint is linearised: keep a little of the reach back.
constexpr double kReachSafety = 0.97;

// Weight of staying on the measured path against smoothness: 1 at strength
// 0 (where the path is followed exactly anyway), a hundred-thousandth at 10.
double data_weight(int strength) { return std::pow(10.0, -0.5 * std::clamp(strength, 0, 10)); }

struct Window {
  std::vector<double> p;      // measured values
  std::vector<double> reach;  // |s - p| <= reach per frame (held frames: unused)
  int held = 0;               // leading frames held at `held_values`
  std::vector<double> held_values;
};

// Solves one window by the alternating direction method of multipliers:
// the smoothing system (with rho added on the free frames) is factorised
// once, and each round solves it, projects the result onto the crop's reach
// and carries the difference over. The projected path is inside the reach
// by construction; the rounds end when it agrees with the smooth one.
// False when the solver fails.
bool solve_window(const Window &w, double lambda, std::vector<double> &out) {
  const int m = static_cast<int>(w.p.size());
  std::vector<double> data(m), base(m);
  for (int k = 0; k < m; ++k) {
    const bool held = k < w.held;
    data[k] = held ? kPin : lambda + kRho;
    base[k] = held ? kPin * w.held_values[k] : lambda * w.p[k];
  }
  std::array<std::vector<double>, 3> diff;
  for (int j = 0; j < 3; ++j) diff[j].assign(static_cast<std::size_t>(std::max(0, m - j - 1)), kDiffWeight[j]);
  SmoothingSystem system;
  if (!system.factor(data, diff)) return false;
  std::vector<double> z(w.p), u(m, 0.0), rhs(m), s;
  for (int k = 0; k < w.held; ++k) z[k] = w.held_values[k];
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < m; ++k) rhs[k] = base[k] + (k < w.held ? 0.0 : kRho * (z[k] - u[k]));
    if (!system.solve(rhs, s)) return false;
    double gap = 0.0, moved = 0.0;
    for (int k = w.held; k < m; ++k) {
      const double next = std::clamp(s[k] + u[k], w.p[k] - w.reach[k], w.p[k] + w.reach[k]);
      moved = std::max(moved, std::fabs(next - z[k]));
      z[k] = next;
      u[k] += s[k] - z[k];
      gap = std::max(gap, std::fabs(s[k] - z[k]));
    }
    if (gap < kSettled && moved < kSettled) break;
  }
  for (int k = 0; k < w.held; ++k) z[k] = s[k];
  out = std::move(z);
  return true;
}

// Smooths one component of one part of the path (values p[0 .. n)), window by window.
bool smooth_component(const std::vector<double> &p, const std::vector<double> &reach, double lambda,
                      std::vector<double> &s) {
  const int n = static_cast<int>(p.size());
  s = p;
  if (n < 2) return true;
  std::vector<double> part;
  for (int start = 0; start < n;) {
    const int end = std::min(n, start + kWindow);
    const int commit_end = end == n ? n : start + kCommit;
    const int held = std::min(kContext, start);
    Window w;
    w.held = held;
    w.p.assign(p.begin() + (start - held), p.begin() + end);
    w.reach.assign(reach.begin() + (start - held), reach.begin() + end);
    w.held_values.assign(s.begin() + (start - held), s.begin() + start);
    if (!solve_window(w, lambda, part)) return false;
    std::copy(part.begin() + held, part.begin() + held + (commit_end - start), s.begin() + start);
    start = commit_end;
  }
  return true;
}

// The angle's share of the crop's reach, in proportion to how far the turn
// and the shift shake about their moving average (the default smoothing at
// this strength), each in the pixels it moves a corner by.
double angle_share(const std::vector<PathPoint> &path, int strength, const CropReach &reach) {
  const int n = static_cast<int>(path.size());
  std::vector<PathPoint> average;
  if (!smooth_path(path.data(), n, strength, average)) return 0.5 * (kMinAngleShare + kMaxAngleShare);
  double turn = 0.0, shift = 0.0;
  for (int k = 0; k < n; ++k) {
    turn += std::fabs(path[k].angle - average[k].angle) * std::max(reach.x_per_angle, reach.y_per_angle);
    shift += std::max(std::fabs(path[k].x - average[k].x), std::fabs(path[k].y - average[k].y));
  }
  if (turn + shift <= 0.0) return kMinAngleShare;
  return std::clamp(turn / (turn + shift), kMinAngleShare, kMaxAngleShare);
}

// One part of the path: the angle first, within its share of the reach,
// then x and y within what the angle left them; then the angle again within
// what x and y left it, frame by frame, and x and y once more. Each step
// keeps the previous one's path inside its reach, so the reach only grows
// where a component needs less of it than its share.
struct SegmentSolver {
  const std::vector<PathPoint> &path;
  std::vector<PathPoint> &out;
  int a, m;
  double lambda;
  CropReach reach;
  double rx, ry, angle_unit;

  bool run(double angle_reach) {
    std::vector<double> angle_reaches(static_cast<std::size_t>(m), angle_reach);
    for (int round = 0; round < 2; ++round) {
      if (round == 1) {
        for (int k = 0; k < m; ++k) {
          const PathPoint &p = path[a + k], &s = out[a + k];
          const double lent_x = std::fabs(std::sin(s.angle)) * ry, lent_y = std::fabs(std::sin(s.angle)) * rx;
          angle_reaches[k] = std::max(0.0, std::min((rx - std::fabs(s.x - p.x) - lent_x) / reach.x_per_angle,
                                                    (ry - std::fabs(s.y - p.y) - lent_y) / reach.y_per_angle));
        }
      }
      if (!solve_angle(angle_reaches) || !solve_axis(0) || !solve_axis(1)) return false;
    }
    return true;
  }

  bool solve_angle(const std::vector<double> &reaches) {
    std::vector<double> p(m), r(m), s;
    for (int k = 0; k < m; ++k) {
      p[k] = path[a + k].angle * angle_unit;
      r[k] = reaches[k] * angle_unit;
    }
    if (!smooth_component(p, r, lambda, s)) return false;
    for (int k = 0; k < m; ++k) out[a + k].angle = s[k] / angle_unit;
    return true;
  }

  bool solve_axis(int axis) {
    std::vector<double> p(m), r(m), s;
    for (int k = 0; k < m; ++k) {
      const PathPoint &q = path[a + k], &o = out[a + k];
      p[k] = axis == 0 ? q.x : q.y;
      const double turn = std::fabs(o.angle - q.angle);
      // The correction turns the deviation by the smooth angle, which lends
      // a share of the other axis's deviation to this one.
      const double lent = std::fabs(std::sin(o.angle)) * (axis == 0 ? ry : rx);
      const double left = axis == 0 ? rx - reach.x_per_angle * turn - lent : ry - reach.y_per_angle * turn - lent;
      r[k] = std::max(0.0, left);
    }
    if (!smooth_component(p, r, lambda, s)) return false;
    for (int k = 0; k < m; ++k) (axis == 0 ? out[a + k].x : out[a + k].y) = s[k];
    return true;
  }
};

}  // namespace

CropReach crop_reach(double zoom, int width, int height) {
  const double hw = 0.5 * width, hh = 0.5 * height;
  const double z = std::clamp(zoom, 0.0, 1.0);
  return CropReach{hw * (1.0 - z), hh * (1.0 - z), z * hh, z * hw};
}

std::vector<PathPoint> optimise_camera_path(const PathPlanRequest &request) {
  const std::vector<PathPoint> &path = *request.path;
  const int n = static_cast<int>(path.size());
  std::vector<PathPoint> out;
  try {
    out = path;
    if (request.strength <= 0 || n < 2) return out;
    const double lambda = data_weight(request.strength);
    const CropReach reach = crop_reach(request.zoom, request.width, request.height);
    const double rx = reach.x * kReachSafety, ry = reach.y * kReachSafety;
    const double angle_reach = angle_share(path, request.strength, reach) *
                               std::min(rx / std::max(reach.x_per_angle, 1e-9),
                                        ry / std::max(reach.y_per_angle, 1e-9));
    // The angle is solved in pixels at the picture's edge, so that the
    // weights of the differences suit all three components.
    const double angle_unit = 0.5 * std::max(request.width, request.height);

    std::vector<int> starts = *request.segment_starts;
    if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
    starts.push_back(n);
    for (std::size_t seg = 0; seg + 1 < starts.size(); ++seg) {
      const int a = std::clamp(starts[seg], 0, n), b = std::clamp(starts[seg + 1], a, n);
      if (b - a < 2) continue;
      SegmentSolver solver{path, out, a, b - a, lambda, reach, rx, ry, angle_unit};
      if (!solver.run(angle_reach)) return {};
    }
    return out;
  } catch (const std::bad_alloc &) {
    return {};
  }
}
