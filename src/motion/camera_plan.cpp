// The "optical" mode's plan from its measured camera path.
#include "motion/camera_plan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <new>

#include "motion/banded_solver.h"

namespace {

// The plan's path may be this much less steady than the steadiest one the
// least zoom allows (a share of its departure): the window solver's own
// precision, no more. Crop that buys any steadiness is kept: the output
// also carries the measuring error, which no path removes, so a path 1%
// less steady by this measure leaves the picture shakier by more than that.
constexpr double kSteadinessSlack = 0.002;
constexpr int kHalvings = 7;      // of the range of zooms searched: a tenth of a percent of crop or so
constexpr double kHorizonMargin = 1.02;
// The turn's weight against the shift where they share a frame's reach is
// searched between 1/kWeightRange and kWeightRange times its first weight,
// by halving its logarithm (kWeightSteps times, a plan each) towards where
// the turn and the shift keep like shares of their shake (see shake_kept).
constexpr double kWeightRange = 4.0;
constexpr int kWeightSteps = 2;
// How precisely the measuring pass knows each frame's turn, in pixels at
// the picture's half-diagonal (0.04 to 0.09 on generated clips from
// 320x240 to 1920x1080, against the truth): the corrections carry that
// error into the output whatever the smooth path, so the turn keeps at
// least this much shake.
constexpr double kTurnNoise = 0.08;
// A residual turn is as acceptable as a residual shift of this much less
// of its shake (a turn leaves the picture's centre in place).
constexpr double kTurnTolerance = 1.2;
// A camera whose turn or shift shakes less than this (pixels of departure)
// is taken to shake this much: what is left of no shake is no worse.
constexpr double kShakeFloor = 0.05;
constexpr int kRefits = 4;        // plans made again when the exact corner check needs more than the least zoom

// RMS over frames of a path's departure from its moving average, in
// pixels, the shift's and the turn's apart.
struct Unsteadiness {
  double shift = 0.0;
  double turn = 0.0;
  double total = 0.0;  // shift, turn and zoom together
};

struct Attempt {
  PathPlanStatus status = PathPlanStatus::Planned;
  CameraPlan plan;
  Unsteadiness departure;  // of the smooth path
};

// The departure of `path` (and `log_zoom`, when not empty) from its moving
// average, each part of a split path on its own.
Unsteadiness departure(const CameraPlanRequest &request, const std::vector<PathPoint> &path,
                       const std::vector<double> &log_zoom) {
  const MeasuredPath &measured = *request.measured;
  const int n = static_cast<int>(path.size());
  const int radius = average_radius(request.fps);
  // A turn counts by how far it moves the picture's corners.
  const double edge = 0.5 * std::hypot(request.width, request.height);
  std::vector<int> starts = measured.segment_starts;
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  starts.push_back(n);
  double shift = 0.0, turn = 0.0, zoom = 0.0;
  std::vector<double> part, away;
  for (std::size_t seg = 0; seg + 1 < starts.size(); ++seg) {
    const int a = std::clamp(starts[seg], 0, n), b = std::clamp(starts[seg + 1], a, n);
    auto add = [&](double &sum, auto value) {
      part.clear();
      for (int k = a; k < b; ++k) part.push_back(value(k));
      departure_from_average(part, radius, away);
      for (double d : away) sum += d * d;
    };
    add(shift, [&](int k) { return path[k].x; });
    add(shift, [&](int k) { return path[k].y; });
    add(turn, [&](int k) { return path[k].angle * edge; });
    if (!log_zoom.empty()) add(zoom, [&](int k) { return log_zoom[k] * edge; });
  }
  if (n == 0) return {};
  return Unsteadiness{std::sqrt(shift / n), std::sqrt(turn / n), std::sqrt((shift + turn + zoom) / n)};
}

// The shares of the camera's shake a smooth path leaves in the output: the
// shift's, and the turn's with the measuring error it cannot remove,
// weighed by its tolerance.
struct ShakeKept {
  double shift = 0.0;
  double turn = 0.0;
  double worse() const { return std::max(shift, turn); }
};

ShakeKept shake_kept(const Unsteadiness &smooth, const Unsteadiness &camera) {
  return ShakeKept{smooth.shift / std::max(camera.shift, kShakeFloor),
                   std::hypot(smooth.turn, kTurnNoise) / std::max(camera.turn, kShakeFloor) / kTurnTolerance};
}

// The plan whose path keeps within the reach of `zoom`, its corrections and
// the zoom the exact check of every frame's corners gives them.
Attempt plan_at(const CameraPlanRequest &request, double zoom, double angle_weight) {
  const MeasuredPath &measured = *request.measured;
  Attempt attempt;
  PathPlanRequest path_request;
  path_request.path = &measured.path;
  path_request.segment_starts = &measured.segment_starts;
  // Frames shown at their own size keep their own zoom too.
  path_request.log_zoom =
      !request.full_frame && measured.log_zoom.size() == measured.path.size() ? &measured.log_zoom : nullptr;
  path_request.strength = request.strength;
  path_request.zoom = zoom;
  path_request.width = request.width;
  path_request.height = request.height;
  path_request.fps = request.fps;
  path_request.lock_angle = request.lock_horizon;
  path_request.locked_angle = mean_angle(measured.path);
  path_request.angle_weight = angle_weight;
  path_request.split = request.split;
  CameraPlan &plan = attempt.plan;
  attempt.status = optimise_camera_path(path_request, &plan.smooth, &plan.smooth_log_zoom);
  if (attempt.status != PathPlanStatus::Planned) return attempt;
  const int n = static_cast<int>(plan.smooth.size());
  if (!form_corrections(measured.path.data(), plan.smooth.data(), n, plan.corrections)) throw std::bad_alloc();
  // A frame whose camera zoomed in further than the smooth path shows a
  // larger area of it.
  if (path_request.log_zoom != nullptr)
    for (int k = 0; k < n; ++k) plan.corrections[k].scale = std::exp(measured.log_zoom[k] - plan.smooth_log_zoom[k]);
  attempt.departure = departure(request, plan.smooth, plan.smooth_log_zoom);
  return attempt;
}

// Where a plan is made: its zoom and the turn's weight.
struct PlanPoint {
  double zoom;
  double angle_weight;
};

// A search step's plan at `now`, and beside it, on a second thread where
// the request's executor has one, the plan at `next` that the search makes
// after it if `guess` holds for the first. Where the executor runs both on
// the calling thread, the second follows the first only when the guess
// held: no plan is made in vain. Returns whether *second was made and is
// the search's next; either way the plans are those the search would have
// made one after the other (without an executor it does: one at a time).
bool plan_step_and_next(const CameraPlanRequest &request, PlanPoint now, PlanPoint next,
                        const std::function<bool(const Attempt &)> &guess, Attempt *first, Attempt *second) {
  if (request.split == nullptr) {
    *first = plan_at(request, now.zoom, now.angle_weight);
    return false;
  }
  struct Pair {
    const CameraPlanRequest &request;
    const std::function<bool(const Attempt &)> &guess;
    PlanPoint points[2];
    Attempt *attempts[2];
    bool made[2] = {false, false};
    bool out_of_memory[2] = {false, false};
    std::atomic<bool> first_done{false};
  } pair{request, guess, {now, next}, {first, second}};
  auto plan = [](const void *arg, int begin, int end) {
    auto *shared = static_cast<Pair *>(const_cast<void *>(arg));
    for (int i = begin; i < end; ++i) {
      // The first made already (on this thread), the second is made only if
      // the search wants it.
      if (i == 1 && shared->first_done.load(std::memory_order_acquire) && !shared->guess(*shared->attempts[0]))
        continue;
      // Nothing may leave a helper thread: running out of memory is raised
      // again on the calling thread.
      try {
        const PlanPoint &point = shared->points[i];
        *shared->attempts[i] = plan_at(shared->request, point.zoom, point.angle_weight);
        shared->made[i] = true;
      } catch (const std::bad_alloc &) {
        shared->out_of_memory[i] = true;
      }
      if (i == 0) shared->first_done.store(true, std::memory_order_release);
    }
  };
  request.split(plan, &pair, 2, 1);
  if (pair.out_of_memory[0] || pair.out_of_memory[1]) throw std::bad_alloc();
  // A second made beside a first whose guess failed is not the search's.
  return pair.made[1] && guess(*first);
}

// The least of the frames' own scales (1 without a smoothed zoom): a frame
// whose camera zoomed out from the smooth path shows the picture magnified
// by that much more, so it keeps zoom times its scale of it.
double least_scale(const std::vector<Correction> &corrections) {
  double least = 1.0;
  for (const Correction &c : corrections) least = std::min(least, c.scale);
  return least;
}

// Fits the zoom of an attempt exactly; false when some frame would need
// more crop than the request allows.
bool fit(const CameraPlanRequest &request, Attempt &attempt) {
  CameraPlan &plan = attempt.plan;
  const std::vector<Correction> planned = plan.corrections;
  plan.zoom = fit_zoom(plan.corrections, request.width, request.height, request.full_frame ? 1 : 0, &plan.crop_percent);
  if (request.full_frame || plan.zoom * least_scale(plan.corrections) >= request.min_zoom) return true;
  plan.corrections = planned;
  return false;
}

}  // namespace

double horizon_zoom(const std::vector<PathPoint> &path, double angle, int width, int height) {
  // The path's reach lets a turn d take (1 - zoom) / zoom of the picture's
  // short half over its long half (crop_reach): zoom <= 1 / (1 + d * ratio).
  const double ratio = static_cast<double>(std::max(width, height)) / std::max(1, std::min(width, height));
  double turn = 0.0;
  for (const PathPoint &p : path) turn = std::max(turn, std::fabs(p.angle - angle));
  // A hair more, for the exact check of the corners, which may take a
  // little of the reach back where the shift lends x to y.
  return 1.0 / (1.0 + kHorizonMargin * turn * ratio);
}

PathPlanStatus plan_camera(const CameraPlanRequest &request, CameraPlan *plan) {
  try {
    const double least = std::clamp(request.min_zoom, 0.6, 1.0);
    // The turn's weight against the shift's: lowered while the turn keeps
    // less of its shake than the shift, raised while it keeps more (by
    // halving the range of its logarithm), and of the weights tried, the
    // one whose worse kept share is least.
    const Unsteadiness camera = departure(request, request.measured->path, {});
    double angle_weight = 1.0;
    Attempt best = plan_at(request, least, angle_weight);
    if (best.status != PathPlanStatus::Planned) return best.status;
    ShakeKept kept = shake_kept(best.departure, camera);
    // Each search below makes its step's plan and, beside it, the next
    // step's for the outcome of the step before (a search's steps mostly
    // go the same way); the searches are those of one plan at a time.
    Attempt attempt, ahead;
    if (!request.lock_horizon) {
      double lo = kept.turn < kept.shift ? -std::log(kWeightRange) : 0.0, hi = lo + std::log(kWeightRange);
      bool lowered = kept.turn < kept.shift;  // the last plan's outcome: the turn kept less than the shift
      bool have_ahead = false;
      for (int step = 0; step < kWeightSteps; ++step) {
        const double weight = std::exp(0.5 * (lo + hi));
        if (have_ahead) {
          attempt = std::move(ahead);
          have_ahead = false;
        } else if (step + 1 < kWeightSteps) {
          const bool guessed = lowered;
          const double next = std::exp(guessed ? 0.5 * (lo + std::log(weight)) : 0.5 * (std::log(weight) + hi));
          have_ahead = plan_step_and_next(request, {least, weight}, {least, next},
                                          [&](const Attempt &made) {
                                            if (made.status != PathPlanStatus::Planned) return false;
                                            const ShakeKept outcome = shake_kept(made.departure, camera);
                                            return (outcome.turn < outcome.shift) == guessed;
                                          },
                                          &attempt, &ahead);
        } else {
          attempt = plan_at(request, least, weight);
        }
        if (attempt.status != PathPlanStatus::Planned) return attempt.status;
        const ShakeKept tried = shake_kept(attempt.departure, camera);
        lowered = tried.turn < tried.shift;
        (lowered ? hi : lo) = std::log(weight);
        if (tried.worse() < kept.worse()) {
          best = std::move(attempt);
          kept = tried;
          angle_weight = weight;
        }
      }
    }
    // The largest zoom whose path is as steady, within the slack (and holds the horizon).
    const double wanted = best.departure.total * (1.0 + kSteadinessSlack);
    double lo = least, hi = 1.0;
    if (request.lock_horizon)
      hi = std::max(least, std::min(hi, horizon_zoom(request.measured->path, mean_angle(request.measured->path),
                                                       request.width, request.height)));
    if (!request.full_frame) {
      // A shaky camera mostly needs about the least zoom: the first guess is
      // that the middle is not steady enough.
      bool steady = false;  // the last step's outcome
      bool have_ahead = false;
      for (int i = 0; i < kHalvings; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (have_ahead) {
          attempt = std::move(ahead);
          have_ahead = false;
        } else if (i + 1 < kHalvings) {
          const bool guessed = steady;
          const double next = guessed ? 0.5 * (mid + hi) : 0.5 * (lo + mid);
          have_ahead = plan_step_and_next(request, {mid, angle_weight}, {next, angle_weight},
                                          [&](const Attempt &made) {
                                            return made.status == PathPlanStatus::Planned &&
                                                   (made.departure.total <= wanted) == guessed;
                                          },
                                          &attempt, &ahead);
        } else {
          attempt = plan_at(request, mid, angle_weight);
        }
        if (attempt.status != PathPlanStatus::Planned) return attempt.status;
        steady = attempt.departure.total <= wanted;
        if (steady) {
          lo = mid;
          best = std::move(attempt);
        } else {
          hi = mid;
        }
      }
    }
    // The path's reach is linear in the turn: where the exact check needs a
    // little more crop than the least zoom allows, the path is planned again
    // within a little less, and at last the frames are held within it.
    double zoom = lo;
    for (int refit = 0; !fit(request, best); ++refit) {
      const double lowest = least_scale(best.plan.corrections);
      if (refit == kRefits) {
        best.plan.zoom = fit_zoom_within(best.plan.corrections, request.width, request.height, 0,
                                         std::min(1.0, least / lowest), &best.plan.crop_percent);
        break;
      }
      zoom = std::min(1.0, zoom + (least - best.plan.zoom * lowest) + 1e-4);
      best = plan_at(request, zoom, angle_weight);
      if (best.status != PathPlanStatus::Planned) return best.status;
    }
    *plan = std::move(best.plan);
    return PathPlanStatus::Planned;
  } catch (const std::bad_alloc &) {
    return PathPlanStatus::OutOfMemory;
  }
}
