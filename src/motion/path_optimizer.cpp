// The camera path of the "optical" mode: each component smoothed window by
// window (path_window.cpp), the angle and the shift sharing the crop's reach.
#include "motion/path_optimizer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "motion/path_window.h"
#include "motion/smoothing.h"

namespace {

// Frames solved together, of which the first kCommit are kept; the rest
// only shapes them. The end of a window is free to slow the path down (no
// frame after it pays for that), so the frames kept lie well before it.
constexpr int kWindow = 400;
constexpr int kCommit = 200;
// Kept frames before a window, held fixed: the third difference reaches
// three back, the moving average twice its radius.
int context(const AverageTerm &average) { return std::max(3, 2 * average.radius); }
// The share of the crop's reach the angle may take lies between these; the
// rest is left to x and y.
constexpr double kMinAngleShare = 0.15;
constexpr double kMaxAngleShare = 0.85;
// Rounds of the angle and the shift sharing the reach; after each but the
// last, every frame's split of its reach between them moves by a step that
// starts at this share of the angle's whole reach, grows by kStepGrowth
// while the frame's split keeps moving the same way and halves when it
// turns back.
constexpr int kRounds = 6;
constexpr double kFirstSplitStep = 0.1;
constexpr double kStepGrowth = 1.2;
// The zoom's share of the crop's reach is at most this: a camera that
// zooms is followed in most of its zoom.
constexpr double kMaxZoomShare = 0.5;
// How far the measured zoom departs from its average on a camera that does
// not zoom, on average per frame, in pixels at the picture's half-diagonal
// (0.01 to 0.07 RMS on generated clips from 320x240 to 1920x1080): its
// measuring error.
constexpr double kZoomNoise = 0.08;

// The moving average whose departure the path keeps small: about a second
// wide (its radius in seconds), weighed against the absolute differences.
constexpr double kAverageSeconds = 0.5;
constexpr double kAverageWeight = 1000.0;

// Weight of staying on the measured path against the absolute differences:
// strong enough at strength 1 that only wobbles of about a pixel go, and
// from about 5 on so weak that the crop's reach alone bounds the path (the
// stronger strengths smooth more by their larger crop).
double data_weight(int strength) { return std::pow(10.0, std::max(2.5 - std::clamp(strength, 0, 10), -3.0)); }

// The angle's deviation that takes the whole of a reach (radians).
double whole_angle_reach(const CropReach &r) {
  return std::min(r.x / std::max(r.x_per_angle, 1e-9), r.y / std::max(r.y_per_angle, 1e-9));
}

// How much of the differences' weights a frame keeps (see difference_scales).
constexpr double kAmpleReach = 4.0;
constexpr double kLeastDifferenceScale = 0.1;

// The share of the absolute differences' weights each frame of a component
// keeps (values p, reaches `reach`; the first lead_n frames lead into the
// part and take its first frame's share). The differences buy a path's
// shapes, still stretches, straight pans and eased starts, where the reach
// lets the path take them; where the reach is tight against the shake about
// the moving average (its RMS over the frames within two radii), the path
// must follow the shake's slow part anyway, no shape can be had there, and
// the differences would only hold the path back from the steadiest one the
// reach allows. So a frame keeps them whole where its reach is at least
// kAmpleReach times that shake (a shake's peaks stay well within it) and
// the square of the shortfall below that, down to kLeastDifferenceScale.
std::vector<double> difference_scales(const std::vector<double> &p, const std::vector<double> &reach, int lead_n,
                                      const AverageTerm &average) {
  const int n = static_cast<int>(p.size()), m = n - lead_n;
  std::vector<double> scale(static_cast<std::size_t>(n), 1.0);
  if (m < 2) return scale;
  std::vector<double> away;
  departure_from_average(std::vector<double>(p.begin() + lead_n, p.end()), average.radius, away);
  // Running sums of the squared departure and of the reach.
  std::vector<double> shake(static_cast<std::size_t>(m) + 1, 0.0), room(static_cast<std::size_t>(m) + 1, 0.0);
  for (int k = 0; k < m; ++k) {
    shake[k + 1] = shake[k] + away[k] * away[k];
    room[k + 1] = room[k] + reach[lead_n + k];
  }
  const int span = 2 * average.radius;
  for (int k = 0; k < m; ++k) {
    const int a = std::max(0, k - span), b = std::min(m, k + span + 1);
    const double rms = std::sqrt((shake[b] - shake[a]) / (b - a)), mean_reach = (room[b] - room[a]) / (b - a);
    if (mean_reach >= kAmpleReach * rms) continue;
    const double ratio = mean_reach / (kAmpleReach * rms);
    scale[lead_n + k] = std::max(kLeastDifferenceScale, ratio * ratio);
  }
  std::fill(scale.begin(), scale.begin() + lead_n, scale[lead_n]);
  return scale;
}

// Smooths one component of one part of the path (values p[0 .. n)), window
// by window. With `first`, the part's first frame is held at that value,
// and `lead` holds the path the frames before it would have had to run on
// into it (the smooth path of the part before, moved with its first frame):
// the part goes on from them without a jolt. With `guess` (an earlier
// solution), the windows start from it. With `pull`, that is given each
// frame's pull against its reach (see solve_path_window).
bool smooth_component(const std::vector<double> &part_p, const std::vector<double> &part_reach, double lambda,
                      const AverageTerm &average, const double *first, const std::vector<double> &lead,
                      const std::vector<double> *guess, std::vector<double> &out,
                      std::vector<double> *pull = nullptr) {
  const int lead_n = first != nullptr ? static_cast<int>(lead.size()) : 0;
  std::vector<double> p(lead.begin(), lead.begin() + lead_n), reach(static_cast<std::size_t>(lead_n), 0.0);
  p.insert(p.end(), part_p.begin(), part_p.end());
  reach.insert(reach.end(), part_reach.begin(), part_reach.end());
  std::vector<double> s = p, pulls(p.size(), 0.0);
  const int n = static_cast<int>(p.size());
  const std::vector<double> scale = difference_scales(p, reach, lead_n, average);
  int start = lead_n;
  if (first != nullptr && n > lead_n) {
    s[lead_n] = *first;
    start = lead_n + 1;
  }
  std::vector<double> guessed;
  if (guess != nullptr) {
    guessed.assign(lead.begin(), lead.begin() + lead_n);
    guessed.insert(guessed.end(), guess->begin(), guess->end());
  }
  if (n - start >= 1 && (first != nullptr || n >= 2)) {
    std::vector<double> part, part_pull;
    while (start < n) {
      const int end = std::min(n, start + kWindow);
      const int commit_end = end == n ? n : start + kCommit;
      const int held = std::min(context(average), start);
      PathWindow w;
      w.average = average;
      w.held = held;
      w.p.assign(p.begin() + (start - held), p.begin() + end);
      w.reach.assign(reach.begin() + (start - held), reach.begin() + end);
      w.held_values.assign(s.begin() + (start - held), s.begin() + start);
      w.difference_scale.assign(scale.begin() + (start - held), scale.begin() + end);
      if (guess != nullptr) w.guess.assign(guessed.begin() + (start - held), guessed.begin() + end);
      if (!solve_path_window(w, lambda, part, pull != nullptr ? &part_pull : nullptr)) return false;
      std::copy(part.begin() + held, part.begin() + held + (commit_end - start), s.begin() + start);
      if (pull != nullptr)
        std::copy(part_pull.begin() + held, part_pull.begin() + held + (commit_end - start), pulls.begin() + start);
      start = commit_end;
    }
  }
  out.assign(s.begin() + lead_n, s.end());
  if (pull != nullptr) pull->assign(pulls.begin() + lead_n, pulls.end());
  return true;
}

// How far the turn, the shift and the zoom shake about their moving average
// (the default smoothing at this strength), each in the pixels it moves a
// corner by: their shares of the crop's reach.
struct ReachShares {
  double angle = kMinAngleShare;
  double zoom = 0.0;
};

ReachShares reach_shares(const std::vector<PathPoint> &path, const std::vector<double> *log_zoom, int strength,
                         const CropReach &reach, double half_diagonal, double angle_share) {
  const int n = static_cast<int>(path.size());
  std::vector<PathPoint> average;
  if (!smooth_path(path.data(), n, strength, average)) throw std::bad_alloc();
  std::vector<PathPoint> zoom_path, zoom_average;
  if (log_zoom != nullptr) {
    for (double z : *log_zoom) zoom_path.push_back(PathPoint{z, 0.0, 0.0});
    if (!smooth_path(zoom_path.data(), n, strength, zoom_average)) throw std::bad_alloc();
  }
  double turn = 0.0, shift = 0.0, zoom = 0.0;
  for (int k = 0; k < n; ++k) {
    turn += std::fabs(path[k].angle - average[k].angle) * std::max(reach.x_per_angle, reach.y_per_angle);
    shift += std::max(std::fabs(path[k].x - average[k].x), std::fabs(path[k].y - average[k].y));
    if (log_zoom != nullptr) zoom += std::fabs(zoom_path[k].x - zoom_average[k].x) * half_diagonal;
  }
  // The zoom's departure within its measuring error is not the camera's:
  // smoothing it away would only spend the reach and scale the picture by
  // the error.
  zoom = std::max(0.0, zoom - n * kZoomNoise);
  ReachShares shares;
  const double total = turn + shift + zoom;
  if (total <= 0.0) return shares;
  shares.angle = angle_share * std::clamp(turn / total, kMinAngleShare, kMaxAngleShare);
  shares.zoom = std::clamp(zoom / total, 0.0, kMaxZoomShare);
  return shares;
}

// One part of the path: the zoom first, within its share of the reach, then
// the angle within its share of what the zoom left, then x and y within
// what both left them; then, kRounds - 1 times more, the angle and x and y
// again, each frame's reach split anew between them. Where one of them
// leaves part of its reach unused the other gets it; where both press
// against their edges the reach moves to the one whose objective gains
// more by it (their pulls against the edges, the turn's weighed by the
// request's angle_weight): sharing the reach component by component alone
// would never move it there.
struct SegmentSolver {
  const PathPlanRequest &request;
  const std::vector<PathPoint> &path;
  std::vector<PathPoint> &out;
  std::vector<double> &out_zoom;  // the smooth log zoom (empty without one)
  int a, m;
  double lambda;
  AverageTerm average;
  double angle_unit;
  bool warm = false;  // later rounds start from the path of the round before
  // How the turn's, x's and y's objectives change with each frame's reach
  // (see solve_path_window).
  std::vector<double> pull_angle{}, pull_x{}, pull_y{};

  // The part's first frame keeps the deviation from the measured path that
  // the part before ended with, so the picture does not jump where the path
  // splits (after a cut it costs nothing, the picture changing anyway), and
  // the part goes on from the path before it without a jolt; the measured
  // path's unknown step across the split is the only thing the two parts
  // do not share.
  bool joined() const { return a > 0; }
  double first_value(double PathPoint::*component) const {
    return path[a].*component - (path[a - 1].*component - out[a - 1].*component);
  }
  // The smooth path of the part before, moved by the same step as the first
  // frame (so that it runs on into it), `unit` times each value.
  std::vector<double> lead(const std::function<double(int)> &smooth, const std::function<double(int)> &measured,
                           double unit) const {
    std::vector<double> values;
    if (!joined()) return values;
    const double step = measured(a) - measured(a - 1);
    for (int k = std::max(0, a - context(average)); k < a; ++k) values.push_back((smooth(k) + step) * unit);
    return values;
  }

  // The reach at frame k: the crop's, narrowed where the smooth zoom has the
  // frame show more of the picture.
  CropReach reach_at(int k) const {
    double zoom = request.zoom;
    if (!out_zoom.empty()) zoom *= std::exp((*request.log_zoom)[a + k] - out_zoom[a + k]);
    return crop_reach(zoom, request.width, request.height);
  }

  bool run(const ReachShares &shares) {
    if (!out_zoom.empty() && !solve_zoom(shares.zoom)) return false;
    // Each frame's split of the reach moves towards where it lowers the
    // components' objectives together: the sum of their least values is
    // convex in the split, and its slope in the angle's reach at a frame
    // is the angle's pull there (or, where the angle lies inside its reach,
    // what taking reach from it would cost) less x's and y's pulls, each
    // times what a radian of the turn takes from their reach.
    std::vector<double> angle_reaches(static_cast<std::size_t>(m)), step(static_cast<std::size_t>(m)),
        last(static_cast<std::size_t>(m), 0.0);
    for (int k = 0; k < m; ++k) {
      // The linearised reach is a little short of the exact one in x and y
      // (the turn narrows a corner's reach by its cosine, which it takes as
      // one), so it is used whole; the exact check of every corner
      // afterwards raises the zoom wherever the turn's lending of x to y
      // needs more. A held horizon takes all of it.
      const CropReach r = reach_at(k);
      angle_reaches[k] = (request.lock_angle ? 1.0 : shares.angle) * whole_angle_reach(r);
      step[k] = kFirstSplitStep * whole_angle_reach(r);
    }
    for (int round = 0; round < kRounds; ++round) {
      warm = round > 0;
      // A held horizon keeps the reach it took first; x and y get the rest.
      if (round > 0 && !request.lock_angle) {
        for (int k = 0; k < m; ++k) {
          // What x and y left, less what the smooth angle lends between
          // them; each radian of the turn takes its share of a corner plus
          // the other axis's deviation, turned.
          const PathPoint &p = path[a + k], &s = out[a + k];
          const CropReach reach = reach_at(k);
          const double rx = reach.x, ry = reach.y;
          const double ex = std::fabs(s.x - p.x), ey = std::fabs(s.y - p.y);
          const double lent_x = std::fabs(std::sin(s.angle)) * ry, lent_y = std::fabs(std::sin(s.angle)) * rx;
          const double left = std::max(0.0, std::min((rx - ex - lent_x) / (reach.x_per_angle + ey),
                                                    (ry - ey - lent_y) / (reach.y_per_angle + ex)));
          const double most = whole_angle_reach(reach);
          const double turn = std::fabs(s.angle - p.angle);
          // (More reach for a frame of x or y inside its reach is of no use
          // to it; an angle inside its reach only gives reach away.)
          const double slope = request.angle_weight * std::fabs(pull_angle[k]) * angle_unit -
                               (reach.x_per_angle + ry) * std::max(0.0, pull_x[k]) -
                               (reach.y_per_angle + rx) * std::max(0.0, pull_y[k]);
          const double sign = slope > 0.0 && pull_angle[k] > 0.0 ? 1.0 : slope < 0.0 ? -1.0 : 0.0;
          if (sign == 0.0) {
            angle_reaches[k] = left;  // no edge presses: the angle may take what x and y left
            continue;
          }
          if (last[k] != 0.0) step[k] = std::min(most, step[k] * (sign == last[k] ? kStepGrowth : 0.5));
          last[k] = sign;
          // More reach for the angle, at least what x and y left unused; or
          // less than it uses now, for x and y.
          angle_reaches[k] = sign > 0.0 ? std::min(most, std::max(turn + step[k], left)) : std::max(0.0, turn - step[k]);
        }
      }
      if ((round == 0 || !request.lock_angle) && !solve_angle(angle_reaches)) return false;
      if (!solve_axes()) return false;
    }
    return true;
  }

  // x and y within what the angle left them: each reads the angle and
  // writes only its own component and pulls, so the two may be solved at
  // once.
  bool solve_axes() {
    if (request.split == nullptr) return solve_axis(0) && solve_axis(1);
    struct Axes {
      SegmentSolver *solver;
      bool solved[2] = {false, false};
      bool out_of_memory[2] = {false, false};
    } axes{this};
    auto solve = [](const void *arg, int begin, int end) {
      auto *shared = static_cast<Axes *>(const_cast<void *>(arg));
      for (int axis = begin; axis < end; ++axis) {
        // Nothing may leave a helper thread: running out of memory is
        // raised again on the calling thread.
        try {
          shared->solved[axis] = shared->solver->solve_axis(axis);
        } catch (const std::bad_alloc &) {
          shared->out_of_memory[axis] = true;
        }
      }
    };
    request.split(solve, &axes, 2, 1);
    if (axes.out_of_memory[0] || axes.out_of_memory[1]) throw std::bad_alloc();
    return axes.solved[0] && axes.solved[1];
  }

  // The log zoom within its share of the crop: a frame shown at e^d times
  // the picture's size needs zoom e^d <= 1.
  bool solve_zoom(double share) {
    const std::vector<double> &z = *request.log_zoom;
    const double reach = share * -std::log(std::clamp(request.zoom, 0.6, 1.0));
    const double unit = angle_unit;  // a corner's move in pixels per unit of log zoom, about
    std::vector<double> p(m), r(m, reach * unit), s;
    for (int k = 0; k < m; ++k) p[k] = z[a + k] * unit;
    const double first = joined() ? (z[a] - (z[a - 1] - out_zoom[a - 1])) * unit : 0.0;
    const std::vector<double> before =
        lead([&](int k) { return out_zoom[k]; }, [&](int k) { return z[k]; }, unit);
    if (!smooth_component(p, r, lambda, average, joined() ? &first : nullptr, before, nullptr, s)) return false;
    for (int k = 0; k < m; ++k) out_zoom[a + k] = s[k] / unit;
    return true;
  }

  bool solve_angle(const std::vector<double> &reaches) {
    if (request.lock_angle) {
      // The turn removed wherever the reach allows, held at the edge of it
      // elsewhere.
      for (int k = 0; k < m; ++k) {
        const double p = path[a + k].angle;
        out[a + k].angle = std::clamp(request.locked_angle, p - reaches[k], p + reaches[k]);
      }
      return true;
    }
    std::vector<double> p(m), r(m), s, guess(m);
    for (int k = 0; k < m; ++k) {
      p[k] = path[a + k].angle * angle_unit;
      r[k] = reaches[k] * angle_unit;
      guess[k] = out[a + k].angle * angle_unit;
    }
    const double first = joined() ? first_value(&PathPoint::angle) * angle_unit : 0.0;
    const std::vector<double> before =
        lead([&](int k) { return out[k].angle; }, [&](int k) { return path[k].angle; }, angle_unit);
    if (!smooth_component(p, r, lambda, average, joined() ? &first : nullptr, before, warm ? &guess : nullptr, s,
                          &pull_angle))
      return false;
    for (int k = 0; k < m; ++k) out[a + k].angle = s[k] / angle_unit;
    return true;
  }

  bool solve_axis(int axis) {
    std::vector<double> p(m), r(m), s, guess(m);
    for (int k = 0; k < m; ++k) {
      const PathPoint &q = path[a + k], &o = out[a + k];
      const CropReach reach = reach_at(k);
      p[k] = axis == 0 ? q.x : q.y;
      guess[k] = axis == 0 ? o.x : o.y;
      const double turn = std::fabs(o.angle - q.angle);
      // The correction turns the deviation by the smooth angle, which lends
      // a share of the other axis's deviation to this one; the warp turns
      // the picture by the correction's angle, which lends it once more.
      const double other = axis == 0 ? reach.y : reach.x;
      const double lent = (std::fabs(std::sin(o.angle)) + std::sin(turn)) * other;
      const double left = axis == 0 ? reach.x - reach.x_per_angle * turn - lent : reach.y - reach.y_per_angle * turn - lent;
      r[k] = std::max(0.0, left);
    }
    double PathPoint::*component = axis == 0 ? &PathPoint::x : &PathPoint::y;
    const double first = joined() ? first_value(component) : 0.0;
    const std::vector<double> before =
        lead([&](int k) { return out[k].*component; }, [&](int k) { return path[k].*component; }, 1.0);
    if (!smooth_component(p, r, lambda, average, joined() ? &first : nullptr, before, warm ? &guess : nullptr, s,
                          axis == 0 ? &pull_x : &pull_y))
      return false;
    for (int k = 0; k < m; ++k) (axis == 0 ? out[a + k].x : out[a + k].y) = s[k];
    return true;
  }
};

}  // namespace

int average_radius(double fps) {
  return std::max(1, static_cast<int>(std::lround(kAverageSeconds * (fps > 0.0 ? fps : 30.0))));
}

CropReach crop_reach(double zoom, int width, int height) {
  const double hw = 0.5 * width, hh = 0.5 * height;
  const double z = std::clamp(zoom, 0.0, 1.0);
  return CropReach{hw * (1.0 - z), hh * (1.0 - z), z * hh, z * hw};
}

PathPlanStatus optimise_camera_path(const PathPlanRequest &request, std::vector<PathPoint> *smooth,
                                    std::vector<double> *smooth_log_zoom) {
  const std::vector<PathPoint> &path = *request.path;
  const int n = static_cast<int>(path.size());
  std::vector<PathPoint> &out = *smooth;
  const bool zoomed = request.log_zoom != nullptr && static_cast<int>(request.log_zoom->size()) == n;
  std::vector<double> own_zoom;
  std::vector<double> &out_zoom = smooth_log_zoom != nullptr ? *smooth_log_zoom : own_zoom;
  try {
    out = path;
    if (zoomed) out_zoom = *request.log_zoom; else out_zoom.clear();
    if (request.strength <= 0 || n < 2) return PathPlanStatus::Planned;
    // The data weight is per square pixel and the differences' per pixel:
    // measured in pixels of a 360-line picture, every size smooths alike.
    const double lambda = data_weight(request.strength) * 360.0 / std::max(1, std::min(request.width, request.height));
    // The angle is solved in pixels at the picture's edge, so that the
    // weights of the differences suit all three components.
    const double angle_unit = 0.5 * std::max(request.width, request.height);
    const AverageTerm average{average_radius(request.fps), kAverageWeight};
    const ReachShares shares =
        reach_shares(path, zoomed ? request.log_zoom : nullptr, request.strength,
                     crop_reach(request.zoom, request.width, request.height),
                     0.5 * std::hypot(request.width, request.height), request.angle_share);

    std::vector<int> starts = *request.segment_starts;
    if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
    starts.push_back(n);
    for (std::size_t seg = 0; seg + 1 < starts.size(); ++seg) {
      const int a = std::clamp(starts[seg], 0, n), b = std::clamp(starts[seg + 1], a, n);
      if (b == a) continue;
      SegmentSolver solver{request, path, out, out_zoom, a, b - a, lambda, average, angle_unit};
      if (!solver.run(shares)) return PathPlanStatus::SolverFailed;
    }
    return PathPlanStatus::Planned;
  } catch (const std::bad_alloc &) {
    out.clear();
    out_zoom.clear();
    return PathPlanStatus::OutOfMemory;
  }
}
