// The optical mode's plan graded on its own: for clips of the quality table
// already made by `bench_quality --work DIR`, the path is planned on the
// measured camera path (or with --true on the true one) and graded as the
// table grades a stabilization (residual shake of the views, share kept),
// without rendering a frame. Prints the default mode's row, the optical
// plan's, a grid of fixed crops and turn shares, and the least residual
// shift that any corrections within the default mode's crop leave: with
// the turn kept within a few reaches, and with the shift and the turn
// chosen together for a residual turn of at most 0.3 of the input's. So it
// tells what the planner leaves from what no plan could avoid. (A lab, not
// a benchmark: it prints figures, not ratios of times. --no-bound leaves
// the bounds out, which take most of its time.)
//
// With --decoded everything is graded against where the decoded pictures'
// content lies (the lossless twins `bench_quality --decoded` leaves beside
// the clips), as that table's second grading is.
//
//   lab_optical_plan --work DIR --only TEXT [--strength N] [--true] [--no-bound] [--decoded]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "clipgen/camera_path.h"
#include "formats/transforms_file.h"
#include "motion/banded_solver.h"
#include "motion/camera_plan.h"
#include "pipeline/optical_measure.h"
#include "pipeline/optical_plan.h"
#include "quality/clip_table.h"
#include "quality/coverage.h"
#include "quality/decoded_content.h"
#include "quality/residual_shake.h"

namespace {

struct Grade {
  ShakeFigures out;
  double kept = 0.0;
  int border = 0;
};

Grade grade(const std::vector<CameraPose> &poses, const std::vector<Correction> &corrections, double zoom,
            const ClipSpec &settings) {
  std::vector<FrameWarp> warps;
  for (const Correction &c : corrections) warps.push_back(FrameWarp{c.tx, c.ty, c.angle, zoom * c.scale});
  Grade g;
  g.out = residual_shake(output_views(poses, warps));
  const Coverage cover = frame_coverage(warps, settings.width, settings.height);
  g.kept = cover.kept;
  g.border = cover.border_frames;
  return g;
}

void print(const char *label, const Grade &g, const ShakeFigures &in, const Grade *reference) {
  std::printf("%-34s shift %.3f (%.3f of input%s) angle %.3f (%.3f) kept %.3f%% border %d\n", label, g.out.shift_px,
              g.out.shift_px / in.shift_px,
              reference != nullptr
                  ? (", " + std::to_string(g.out.shift_px / reference->out.shift_px).substr(0, 5) + " of default")
                        .c_str()
                  : "",
              g.out.angle_deg, g.out.angle_deg / in.angle_deg, 100.0 * g.kept, g.border);
}

// The true camera path in the measured path's convention.
MeasuredPath true_path(const ClipSpec &settings) {
  MeasuredPath m;
  const std::vector<ClipMotion> motion = clip_motion(settings);
  PathPoint p{0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < motion.size(); ++k) {
    if (k > 0) p = PathPoint{p.x + motion[k].dx, p.y + motion[k].dy, p.angle + motion[k].angle};
    m.path.push_back(p);
  }
  m.log_zoom.assign(m.path.size(), 0.0);
  m.segment_starts = {0};
  return m;
}

// ------------------------------------------------------------ the bound ---
// The least residual shift any correction within a crop leaves, with the
// turn of every frame fixed: the views are affine in the corrections'
// shifts, the residual a quadratic of the views, and each frame's corners
// stay inside the source when its shift lies in a rectangle (turned by the
// correction's angle). A convex problem, solved by accelerated projected
// gradient steps to a tiny change.

// The table's operator D: a value minus its centred 31-frame mean (cut
// short at the ends), the path optimiser's departure from the average.
constexpr int kTableRadius = 15;

void multiply(const std::vector<double> &v, std::vector<double> &out, bool transposed) {
  if (transposed)
    departure_transposed(v, kTableRadius, out);
  else
    departure_from_average(v, kTableRadius, out);
}

// |D|^2 (the largest eigenvalue of D^T D), by power iteration.
double squared_norm(int n) {
  std::vector<double> v(n, 1.0), t1, t2;
  double norm2 = 1.0;
  for (int i = 0; i < 200; ++i) {
    multiply(v, t1, false);
    multiply(t1, t2, true);
    double s = 0.0;
    for (double e : t2) s += e * e;
    norm2 = std::sqrt(s);
    for (int k = 0; k < n; ++k) v[k] = t2[k] / norm2;
  }
  return norm2;
}

double rms_departure(const std::vector<double> &x, const std::vector<double> &y) {
  std::vector<double> dx, dy;
  multiply(x, dx, false);
  multiply(y, dy, false);
  double sum = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) sum += dx[k] * dx[k] + dy[k] * dy[k];
  return std::sqrt(sum / x.size());
}

// Accelerated projected gradient steps on x (components, each one value per
// frame) until no value moves by more than `settled`: gradient(y, g) fills
// g with the objective's gradient at y, project(k, values) confines frame
// k's values (one per component).
template <typename Gradient, typename Project>
void descend(std::vector<std::vector<double>> &x, double step, double settled, Gradient gradient, Project project) {
  const std::size_t parts = x.size(), n = x[0].size();
  std::vector<double> values(parts);
  auto confine = [&](std::vector<std::vector<double>> &v, std::size_t k) {
    for (std::size_t c = 0; c < parts; ++c) values[c] = v[c][k];
    project(static_cast<int>(k), values);
    for (std::size_t c = 0; c < parts; ++c) v[c][k] = values[c];
  };
  for (std::size_t k = 0; k < n; ++k) confine(x, k);
  std::vector<std::vector<double>> y = x, previous, g(parts);
  double momentum = 1.0;
  for (int it = 0; it < 20000; ++it) {
    gradient(y, g);
    previous = x;
    double moved = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t c = 0; c < parts; ++c) x[c][k] = y[c][k] - step * g[c][k];
      confine(x, k);
      for (std::size_t c = 0; c < parts; ++c) moved = std::max(moved, std::fabs(x[c][k] - previous[c][k]));
    }
    const double next = 0.5 * (1.0 + std::sqrt(1.0 + 4.0 * momentum * momentum));
    for (std::size_t c = 0; c < parts; ++c)
      for (std::size_t k = 0; k < n; ++k) y[c][k] = x[c][k] + (momentum - 1.0) / next * (x[c][k] - previous[c][k]);
    momentum = next;
    if (it > 100 && moved < settled) break;
  }
}

// The gradient of weight * |D (w - scale * y)|^2 in y: -2 scale weight D^T D (w - scale y).
void residual_gradient(const std::vector<double> &w, const std::vector<double> &y,
                       double scale, double weight, std::vector<double> &g) {
  std::vector<double> r(w.size()), t;
  for (std::size_t k = 0; k < w.size(); ++k) r[k] = w[k] - scale * y[k];
  multiply(r, t, false);
  multiply(t, g, true);
  for (double &e : g) e *= -2.0 * scale * weight;
}

// Minimises |D (w - z u)|^2 (x and y alike) over u, each u_k confined by
// `project`. Returns the RMS residual.
template <typename Project>
double least_residual(const std::vector<double> &wx, const std::vector<double> &wy,
                      double z, Project project, std::vector<double> &ux, std::vector<double> &uy) {
  const int n = static_cast<int>(wx.size());
  // The gradient's Lipschitz constant is 2 z^2 |D|^2.
  const double step = 1.0 / (2.0 * z * z * squared_norm(n) * 1.01);
  std::vector<std::vector<double>> u{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  descend(u, step, 1e-9,
          [&](const std::vector<std::vector<double>> &y, std::vector<std::vector<double>> &g) {
            residual_gradient(wx, y[0], z, 1.0, g[0]);
            residual_gradient(wy, y[1], z, 1.0, g[1]);
          },
          [&](int k, std::vector<double> &v) { project(k, v[0], v[1]); });
  ux = u[0];
  uy = u[1];
  std::vector<double> fx(n), fy(n);
  for (int k = 0; k < n; ++k) {
    fx[k] = wx[k] - z * ux[k];
    fy[k] = wy[k] - z * uy[k];
  }
  return rms_departure(fx, fy);
}

// The turn corrections a_k within |a_k| <= reach that leave the least
// residual angle (the same kind of problem in one coordinate).
std::vector<double> turn_within(const std::vector<double> &theta, double reach) {
  const int n = static_cast<int>(theta.size());
  std::vector<double> zero(n, 0.0), a, unused;
  least_residual(theta, zero, 1.0,
                 [&](int, double &x, double &y) {
                   x = std::clamp(x, -reach, reach);
                   y = 0.0;
                 },
                 a, unused);
  return a;
}

struct Bound {
  double shift = 0.0, angle = 0.0;
  std::vector<Correction> corrections;  // the warps that reach it, at the zoom given
};

// The least residual shift at zoom z with the turn corrections `a`.
Bound shift_bound(const std::vector<CameraPose> &poses, const std::vector<double> &a,
                  double z, int width, int height) {
  const int n = static_cast<int>(poses.size());
  const double h = 0.5;  // the warp's centre, half a pixel off the picture's
  std::vector<double> wx(n), wy(n), ux, uy, phi(n);
  for (int k = 0; k < n; ++k) {
    const CameraPose &p = poses[k];
    phi[k] = p.angle - a[k];
    const double ci = std::cos(p.angle), si = std::sin(p.angle), co = std::cos(phi[k]), so = std::sin(phi[k]);
    wx[k] = p.x + (ci * h - si * h) - z * (co * h - so * h);
    wy[k] = p.y + (si * h + ci * h) - z * (so * h + co * h);
  }
  // u_k = G(phi_k) t_k; the corners hold when rho = G(-theta_k) u_k lies in
  // a box: rho = R(a) t, and each output corner q needs z R(a) (q - t)
  // inside the picture.
  auto project = [&](int k, double &x, double &y) {
    const double th = poses[k].angle, c = std::cos(th), s = std::sin(th);
    double r1 = c * x + s * y, r2 = -s * x + c * y;
    const double ca = std::cos(a[k]), sa = std::sin(a[k]);
    double lo1 = -1e300, hi1 = 1e300, lo2 = -1e300, hi2 = 1e300;
    // The library's own corners: the picture's edges, 0 and width (the
    // table's check of the pixel centres is a pixel more lenient).
    for (double qy : {-0.5 * height, 0.5 * height})
      for (double qx : {-0.5 * width, 0.5 * width}) {
        const double q1 = ca * qx + sa * qy, q2 = -sa * qx + ca * qy;
        lo1 = std::max(lo1, q1 - 0.5 * width / z);
        hi1 = std::min(hi1, q1 + 0.5 * width / z);
        lo2 = std::max(lo2, q2 - 0.5 * height / z);
        hi2 = std::min(hi2, q2 + 0.5 * height / z);
      }
    r1 = lo1 > hi1 ? 0.5 * (lo1 + hi1) : std::clamp(r1, lo1, hi1);
    r2 = lo2 > hi2 ? 0.5 * (lo2 + hi2) : std::clamp(r2, lo2, hi2);
    x = c * r1 - s * r2;
    y = s * r1 + c * r2;
  };
  Bound b;
  b.shift = least_residual(wx, wy, z, project, ux, uy);
  for (int k = 0; k < n; ++k) {
    const double c = std::cos(phi[k]), s = std::sin(phi[k]);
    b.corrections.push_back(Correction{c * ux[k] + s * uy[k], -s * ux[k] + c * uy[k], a[k]});
  }
  std::vector<double> zero(n, 0.0);
  b.angle = rms_departure(phi, zero) * 180.0 / 3.141592653589793;
  return b;
}

// The least residual shift with the residual turn at most `angle_limit`
// degrees: shift and turn corrections chosen together. Linearised in the
// turn: the crop holds |t_x| + (H/2 - R_y) |a| <= R_x and |t_y| + (W/2 -
// R_x) |a| <= R_y (R the crop's reach; the term a t_y of the exact corner
// check bounded by R_y |a|, which only widens the set), and the view moves
// by z t (its turn by the correction's angle, below 0.02 px, neglected).
// The weight of the turn against the shift is searched by halving its
// logarithm until the turn's residual meets the limit.
Bound joint_bound(const std::vector<CameraPose> &poses, double z, int width, int height,
                  double angle_limit) {
  const int n = static_cast<int>(poses.size());
  const double unit = 100.0;  // the turn solved in hundredths of a radian, near the shift's pixels in size
  const double rx = 0.5 * width * (1.0 / z - 1.0) + 0.01, ry = 0.5 * height * (1.0 / z - 1.0) + 0.01;
  const double cx = (0.5 * height - ry) / unit, cy = (0.5 * width - rx) / unit;
  const double bmax = std::min(rx / cx, ry / cy);
  std::vector<double> wx(n), wy(n), th(n);
  for (int k = 0; k < n; ++k) {
    const CameraPose &p = poses[k];
    const double ci = std::cos(p.angle), si = std::sin(p.angle);
    wx[k] = p.x + (ci * 0.5 - si * 0.5) - z * 0.5;
    wy[k] = p.y + (si * 0.5 + ci * 0.5) - z * 0.5;
    th[k] = p.angle * unit;
  }
  const double norm2 = squared_norm(n);
  auto project = [&](double &x, double &y, double &b) {
    auto cost = [&](double c) {
      const double ex = std::max(0.0, std::fabs(x) - (rx - cx * std::fabs(c)));
      const double ey = std::max(0.0, std::fabs(y) - (ry - cy * std::fabs(c)));
      return (c - b) * (c - b) + ex * ex + ey * ey;
    };
    double lo = -bmax, hi = bmax;
    for (int i = 0; i < 60; ++i) {
      const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
      (cost(m1) < cost(m2) ? hi : lo) = (cost(m1) < cost(m2) ? m2 : m1);
    }
    b = 0.5 * (lo + hi);
    const double lx = rx - cx * std::fabs(b), ly = ry - cy * std::fabs(b);
    x = std::clamp(x, -lx, lx);
    y = std::clamp(y, -ly, ly);
  };
  std::vector<double> tx, ty, b;
  auto solve = [&](double mu) {
    const double step = 1.0 / (2.0 * std::max(z * z, mu) * norm2 * 1.01);
    std::vector<std::vector<double>> x(3, std::vector<double>(n, 0.0));
    descend(x, step, 1e-10,
            [&](const std::vector<std::vector<double>> &y, std::vector<std::vector<double>> &g) {
              residual_gradient(wx, y[0], z, 1.0, g[0]);
              residual_gradient(wy, y[1], z, 1.0, g[1]);
              residual_gradient(th, y[2], 1.0, mu, g[2]);
            },
            [&](int, std::vector<double> &v) { project(v[0], v[1], v[2]); });
    tx = x[0];
    ty = x[1];
    b = x[2];
    std::vector<double> ra(n), zero(n, 0.0);
    for (int k = 0; k < n; ++k) ra[k] = (th[k] - b[k]) / unit;
    return rms_departure(ra, zero) * 180.0 / 3.141592653589793;
  };
  double lo = -4.0, hi = 4.0;  // log10 of the turn's weight
  for (int i = 0; i < 14; ++i) {
    const double mid = 0.5 * (lo + hi);
    (solve(std::pow(10.0, mid)) > angle_limit ? lo : hi) = mid;
  }
  Bound out;
  out.angle = solve(std::pow(10.0, hi));
  for (int k = 0; k < n; ++k) out.corrections.push_back(Correction{tx[k], ty[k], b[k] / unit});
  std::vector<double> fx(n), fy(n);
  for (int k = 0; k < n; ++k) {
    fx[k] = wx[k] - z * tx[k];
    fy[k] = wy[k] - z * ty[k];
  }
  out.shift = rms_departure(fx, fy);
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: lab_optical_plan --work DIR --only TEXT [--strength N] [--true] [--no-bound] [--decoded]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  av_log_set_level(AV_LOG_ERROR);
  std::string work, only;
  int strength = 5;
  bool on_truth = false, no_bound = false, decoded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--true" || arg == "--no-bound" || arg == "--decoded") {
      (arg == "--true" ? on_truth : arg == "--decoded" ? decoded : no_bound) = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char *value = argv[++i];
    if (arg == "--work") work = value;
    else if (arg == "--only") only = value;
    else if (arg == "--strength") strength = std::atoi(value);
    else return usage();
  }
  if (work.empty() || only.empty()) return usage();
  int index = 0;
  for (const Recipe &r : clip_table()) {
    ++index;
    if (r.name.find(only) == std::string::npos) continue;
    const ClipSpec &settings = r.clip_spec;
    const std::string stem = work + "/clip" + std::to_string(index);
    const std::string clip = stem + ".mp4";
    std::vector<PathPoint> coarse;
    JobError error;
    if (!load_transforms((stem + ".trf").c_str(), coarse, &error)) {
      std::fprintf(stderr, "%s: no analysis in %s (run bench_quality --work first)\n", r.name.c_str(), work.c_str());
      return 1;
    }
    MeasuredPath measured;
    if (on_truth) {
      measured = true_path(settings);
    } else if (measure_camera_path(clip.c_str(), static_cast<int>(coarse.size()), JobControl{}, &measured,
                                   &error) != MeasureStatus::Measured) {
      std::fprintf(stderr, "%s: measuring failed\n", r.name.c_str());
      return 1;
    }
    std::vector<CameraPose> poses = camera_path(settings);
    if (decoded) {
      // Graded against where the decoded pictures' content lies (the
      // lossless twin `bench_quality --decoded` left beside the clip).
      std::vector<PictureDisplacement> moved;
      std::string why;
      if (!measure_displacements(clip, stem + "_lossless.mkv", &moved, &why)) {
        std::fprintf(stderr, "%s: %s\n", r.name.c_str(), why.c_str());
        return 1;
      }
      poses = decoded_poses(poses, moved);
    }
    {
      // The measured turn's error against the truth, as the table's
      // residual counts it: what any correction that follows the measured
      // turn leaves in the output.
      const MeasuredPath truth = true_path(settings);
      const int n = static_cast<int>(std::min(measured.path.size(), truth.path.size()));
      std::vector<double> turn, error, zero(static_cast<std::size_t>(n), 0.0);
      for (int k = 0; k < n; ++k) {
        turn.push_back(measured.path[k].angle);
        error.push_back(measured.path[k].angle - truth.path[k].angle);
      }
      const double half_diagonal = 0.5 * std::hypot(settings.width, settings.height);
      std::printf("== %s: the measured turn's error %.3f px at the half-diagonal, %.3f of its shake\n",
                  r.name.c_str(), rms_departure(error, zero) * half_diagonal,
                  rms_departure(error, zero) / std::max(rms_departure(turn, zero), 1e-12));
      // The generator's camera does not zoom: the measured zoom's departure
      // is all measuring error.
      std::vector<double> zoom, sx, sy;
      for (int k = 0; k < n; ++k) {
        zoom.push_back(k < static_cast<int>(measured.log_zoom.size()) ? measured.log_zoom[k] * half_diagonal : 0.0);
        sx.push_back(measured.path[k].x);
        sy.push_back(measured.path[k].y);
      }
      std::printf("== %s: the measured zoom's departure %.3f px at the half-diagonal (the shift's %.3f px)\n",
                  r.name.c_str(), rms_departure(zoom, zero), rms_departure(sx, sy));
    }
    const ShakeFigures in = residual_shake(poses);
    std::printf("== %s, strength %d, planned on the %s path%s\n", r.name.c_str(), strength,
                on_truth ? "true" : "measured", decoded ? ", graded against the decoded pictures" : "");

    MovingAveragePlan average;
    if (!plan_moving_average(coarse, strength, settings.width, settings.height, 0, &average)) return 1;
    const Grade reference = grade(poses, average.corrections, average.zoom, settings);
    print("default", reference, in, nullptr);

    OpticalPlanRequest optical;
    optical.coarse = &coarse;
    optical.width = settings.width;
    optical.height = settings.height;
    CameraPlanRequest request;
    request.measured = &measured;
    request.strength = strength;
    request.width = settings.width;
    request.height = settings.height;
    request.min_zoom = optical_min_zoom(optical, strength, measured.path);
    CameraPlan plan;
    const auto planning = std::chrono::steady_clock::now();
    if (plan_camera(request, &plan) != PathPlanStatus::Planned) return 1;
    const double plan_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - planning).count();
    char label[64];
    std::snprintf(label, sizeof label, "optical (zoom %.4f of %.4f)", plan.zoom, request.min_zoom);
    std::printf("planned in %.1f ms (%zu frames)\n", plan_ms, measured.path.size());
    print(label, grade(poses, plan.corrections, plan.zoom, settings), in, &reference);

    // Fixed crops and turn shares or weights: what the path optimiser gives
    // within them.
    auto fixed = [&](double crop_share, double angle_share, double angle_weight) {
      const double zoom = 1.0 - crop_share * (1.0 - request.min_zoom);
      PathPlanRequest path_request;
      path_request.path = &measured.path;
      path_request.segment_starts = &measured.segment_starts;
      path_request.strength = strength;
      path_request.zoom = zoom;
      path_request.width = settings.width;
      path_request.height = settings.height;
      path_request.angle_share = angle_share;
      path_request.angle_weight = angle_weight;
      std::vector<PathPoint> smooth;
      if (optimise_camera_path(path_request, &smooth) != PathPlanStatus::Planned) return false;
      std::vector<Correction> corrections;
      form_corrections(measured.path.data(), smooth.data(), static_cast<int>(smooth.size()), corrections);
      double crop = 0.0;
      const double fitted = fit_zoom(corrections, settings.width, settings.height, 0, &crop);
      std::snprintf(label, sizeof label, "  crop x%.1f turn x%.1f w%.2f (zoom %.4f)", crop_share, angle_share,
                    angle_weight, fitted);
      print(label, grade(poses, corrections, fitted, settings), in, &reference);
      // The same path as the planner sees it: the share of the measured
      // path's shake it keeps (the table's figures add the measuring
      // error, which the corrections carry into the output).
      const int n = static_cast<int>(smooth.size());
      std::vector<double> sx, sy, sa, mx, my, ma, zero(static_cast<std::size_t>(n), 0.0);
      for (int k = 0; k < n; ++k) {
        sx.push_back(smooth[k].x);
        sy.push_back(smooth[k].y);
        sa.push_back(smooth[k].angle);
        mx.push_back(measured.path[k].x);
        my.push_back(measured.path[k].y);
        ma.push_back(measured.path[k].angle);
      }
      std::printf("%-34s of the measured path's shake: shift %.3f, turn %.3f\n", "",
                  rms_departure(sx, sy) / rms_departure(mx, my), rms_departure(sa, zero) / rms_departure(ma, zero));
      return true;
    };
    for (double crop_share : {1.0, 0.9})
      for (double angle_share : {1.0, 0.8, 0.6, 0.4, 0.2})
        if (!fixed(crop_share, angle_share, 1.0)) return 1;
    for (double angle_weight : {4.0, 2.0, 0.5, 0.25, 0.125})
      if (!fixed(1.0, 1.0, angle_weight)) return 1;
    if (no_bound) continue;
    // The bound: the turn kept within each of a few reaches, the shift the
    // least any path leaves within the default mode's crop.
    std::vector<double> theta;
    for (const CameraPose &p : poses) theta.push_back(p.angle);
    for (double reach_deg : {0.0, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5, 1.0}) {
      const std::vector<double> a = turn_within(theta, reach_deg * 3.141592653589793 / 180.0);
      const Bound b = shift_bound(poses, a, average.zoom, settings.width, settings.height);
      std::printf("  bound, turn within %.2f deg: shift %.3f (%.3f of input, %.3f of default) angle %.3f (%.3f)\n",
                  reach_deg, b.shift, b.shift / in.shift_px, b.shift / reference.out.shift_px, b.angle,
                  b.angle / in.angle_deg);
      print("    its warps graded", grade(poses, b.corrections, average.zoom, settings), in, &reference);
    }
    // On the measured path, the bound's corrections are those for the path
    // as measured (what a perfect planner would make of it), graded against
    // the truth.
    std::vector<CameraPose> planned_poses = poses;
    if (!on_truth) {
      for (std::size_t k = 0; k < planned_poses.size() && k < measured.path.size(); ++k)
        planned_poses[k] = CameraPose{measured.path[k].x, measured.path[k].y, measured.path[k].angle};
    }
    for (double ratio : {0.3}) {
      const Bound b = joint_bound(planned_poses, average.zoom, settings.width, settings.height, ratio * in.angle_deg);
      const double needs = choose_zoom(b.corrections.data(), static_cast<int>(b.corrections.size()), settings.width,
                                       settings.height, 0, nullptr);
      std::printf("  joint bound, angle <= %.2f of input: shift %.3f (%.3f of input, %.3f of default) angle %.3f "
                  "(%.3f); the library's corner check needs zoom %.5f of %.5f\n",
                  ratio, b.shift, b.shift / in.shift_px, b.shift / reference.out.shift_px, b.angle,
                  b.angle / in.angle_deg, needs, average.zoom);
      print("    its warps graded", grade(poses, b.corrections, average.zoom, settings), in, &reference);
    }
  }
  return 0;
}
