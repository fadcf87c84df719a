// The least-absolute-differences path of one window, by iteratively
// reweighted least squares: each round replaces c |d| by
// c d^2 / (2 |d_prev|), a quadratic that touches c |d| at the previous
// round's path and lies above it everywhere else, so every step that lowers
// the quadratic lowers the objective; small differences get large weights
// and shrink to nothing.
//
// The reach is kept by an active set. The path starts inside every reach and
// never leaves it. Frames held at an edge of their reach stay there for the
// round, the others head for the quadratic's minimum: all the way when it
// lies inside the reach (then a held frame that the quadratic pulls back
// inside is let go); to the minimum clipped to the reach when that still
// lowers the quadratic (the clipped frames are held from then on); otherwise
// as far as the first frame that meets an edge, which is held from then on
// (the quadratic falls all along that way, being convex with its minimum at
// the far end). So the objective never rises, and the rounds are bounded.
#include "motion/path_window.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "motion/banded_solver.h"

namespace {

// Weights c_j of the absolute first, second and third differences (per
// frame, in pixels). A change of speed costs as much as standing still for
// ten frames at that speed, and a jerk a hundred times more: the path rests
// where the reach lets it, pans straight, and eases into and out of a pan.
constexpr double kDiffWeight[3] = {10.0, 1.0, 100.0};
// A difference smaller than its floor (pixels per frame, per frame squared,
// per frame cubed) is weighed as if it were the floor: the weights stay
// finite and the band well enough conditioned, and what is left of a
// difference is far below what an eye or the encoder resolves. The floors
// shrink with the order as the differences of a smooth path do: with one
// floor for all, the tiny third differences of a slow ease would all fall
// below it, be weighed as squares, and a pan would bend into a gentle cubic.
constexpr double kFloor[3] = {1e-4, 1e-5, 1e-6};
// Rounds of reweighting (one factorisation each): until a round goes all the
// way, lets no frame go and moves none by more than kSettled pixels, at most
// kRounds.
constexpr int kRounds = 50;
constexpr double kSettled = 1e-5;
// A window started from an earlier solution (a later round of the
// components sharing the reach) is near its path already: it goes on for
// at most this many rounds.
constexpr int kWarmRounds = 20;
// A difference within this many floors of zero has come to rest.
constexpr double kRested = 10.0;
// Weight that holds a frame where it is for a round: far above any weight
// of a difference at its floor.
constexpr double kPin = 1e12;
// Radius of the moving average the rounds start from, frames: a smooth
// start leaves them less to do.
constexpr int kStartRadius = 8;

// Coefficients of the differences: (D_j s)_i = sum_k kCoef[j][k] s_{i+k}.
constexpr double kCoef[3][4] = {{-1.0, 1.0, 0.0, 0.0}, {1.0, -2.0, 1.0, 0.0}, {-1.0, 3.0, -3.0, 1.0}};

double difference(const std::vector<double> &s, int j, int i) {
  double d = 0.0;
  for (int k = 0; k <= j + 1; ++k) d += kCoef[j][k] * s[i + k];
  return d;
}

// One round's quadratic: sum_k data_k (s_k - p_k)^2 + sum_j sum_i w_ji (D_j s)_i^2
// + the departure from the moving average.
// The weight of the j-th difference at every i of a window of m frames:
// the least of its frames' scales (all 1 where `scale` is empty) times
// kDiffWeight[j].
std::array<std::vector<double>, 3> difference_weights(const std::vector<double> &scale, int m) {
  std::array<std::vector<double>, 3> weights;
  for (int j = 0; j < 3; ++j) {
    weights[j].assign(static_cast<std::size_t>(std::max(0, m - j - 1)), kDiffWeight[j]);
    if (scale.empty()) continue;
    for (int i = 0; i + j + 1 < m; ++i) {
      double least = scale[i];
      for (int k = 1; k <= j + 1; ++k) least = std::min(least, scale[i + k]);
      weights[j][i] = kDiffWeight[j] * least;
    }
  }
  return weights;
}

struct Quadratic {
  const std::vector<double> &p;
  std::array<std::vector<double>, 3> base;  // the differences' weights (difference_weights)
  const std::vector<double> &data;
  const AverageTerm &average;
  std::array<std::vector<double>, 3> weights;
  mutable std::vector<double> departure, spread;

  double weight(int j, int i) const { return base[j][i]; }

  // The weights that make the quadratic touch the objective at s.
  void reweight(const std::vector<double> &s) {
    const int m = static_cast<int>(s.size());
    for (int j = 0; j < 3; ++j) {
      weights[j].resize(static_cast<std::size_t>(std::max(0, m - j - 1)));
      for (int i = 0; i + j + 1 < m; ++i)
        weights[j][i] = weight(j, i) / (2.0 * std::max(std::fabs(difference(s, j, i)), kFloor[j]));
    }
  }

  double value(const std::vector<double> &s) const {
    const int m = static_cast<int>(s.size());
    double q = 0.0;
    for (int k = 0; k < m; ++k) q += data[k] * (s[k] - p[k]) * (s[k] - p[k]);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i + j + 1 < m; ++i) {
        const double d = difference(s, j, i);
        q += weights[j][i] * d * d;
      }
    }
    if (average.weight > 0.0) {
      departure_from_average(s, average.radius, departure);
      for (double d : departure) q += average.weight * d * d;
    }
    return q;
  }

  void gradient(const std::vector<double> &s, std::vector<double> &g) const {
    const int m = static_cast<int>(s.size());
    g.assign(static_cast<std::size_t>(m), 0.0);
    for (int k = 0; k < m; ++k) g[k] = 2.0 * data[k] * (s[k] - p[k]);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i + j + 1 < m; ++i) {
        const double d = 2.0 * weights[j][i] * difference(s, j, i);
        for (int k = 0; k <= j + 1; ++k) g[i + k] += d * kCoef[j][k];
      }
    }
    if (average.weight > 0.0) {
      departure_from_average(s, average.radius, departure);
      departure_transposed(departure, average.radius, spread);
      for (int k = 0; k < m; ++k) g[k] += 2.0 * average.weight * spread[k];
    }
  }
};

class WindowSolver {
 public:
  WindowSolver(const PathWindow &w, double data_weight)
      : w_(w), m_(static_cast<int>(w.p.size())), data_(static_cast<std::size_t>(m_), data_weight),
        quadratic_{w.p, difference_weights(w.difference_scale, m_), data_, w.average, {}, {}, {}},
        edge_(static_cast<std::size_t>(m_), 0) {
    // Held frames do not pull towards the measured path: they are fixed.
    std::fill(data_.begin(), data_.begin() + w.held, 0.0);
  }

  bool solve(std::vector<double> &s) {
    start(s);
    const int rounds = w_.guess.empty() ? kRounds : kWarmRounds;
    for (int round = 0; round < rounds; ++round) {
      quadratic_.reweight(s);
      if (!newton_point(s)) return false;
      if (round_settles(s)) break;
    }
    return true;
  }

  // How the objective changes with each free frame's reach: at a frame
  // held at an edge, how fast it falls per pixel of more reach (the
  // multiplier of the reach; the quadratic touches the objective at the
  // settled path, so its slope is the objective's); at a frame inside,
  // minus how fast it would rise per pixel of reach taken below where the
  // frame is (moving it towards its measured value): a difference that has
  // come to rest costs its whole weight at once, as an absolute value does.
  void pull(const std::vector<double> &s, std::vector<double> &out) {
    quadratic_.gradient(s, gradient_);
    out.assign(static_cast<std::size_t>(m_), 0.0);
    std::vector<double> &rest = clipped_;
    rest.assign(static_cast<std::size_t>(m_), 0.0);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i + j + 1 < m_; ++i) {
        const double d = difference(s, j, i);
        if (std::fabs(d) > kRested * kFloor[j]) continue;
        for (int k = 0; k <= j + 1; ++k) {
          gradient_[i + k] -= 2.0 * quadratic_.weights[j][i] * d * kCoef[j][k];
          rest[i + k] += quadratic_.weight(j, i) * std::fabs(kCoef[j][k]);
        }
      }
    }
    for (int k = w_.held; k < m_; ++k) {
      if (edge_[k] != 0) {
        out[k] = std::max(0.0, -edge_[k] * gradient_[k]);
      } else {
        const double inwards = w_.p[k] > s[k] ? 1.0 : -1.0;
        out[k] = -std::max(0.0, inwards * gradient_[k] + rest[k]);
      }
    }
  }

 private:
  double lo(int k) const { return w_.p[k] - w_.reach[k]; }
  double hi(int k) const { return w_.p[k] + w_.reach[k]; }

  void start(std::vector<double> &s) const {
    s = w_.p;
    for (int k = 0; k < w_.held; ++k) s[k] = w_.held_values[k];
    const bool guessed = static_cast<int>(w_.guess.size()) == m_;
    for (int k = w_.held; k < m_; ++k) {
      double start = 0.0;
      if (guessed) {
        start = w_.guess[k];
      } else {
        const int a = std::max(0, k - kStartRadius), b = std::min(m_ - 1, k + kStartRadius);
        for (int i = a; i <= b; ++i) start += w_.p[i];
        start /= b - a + 1;
      }
      s[k] = std::clamp(start, lo(k), hi(k));
    }
  }

  // The quadratic's minimum with the held frames where they are.
  bool newton_point(const std::vector<double> &s) {
    diag_.resize(static_cast<std::size_t>(m_));
    rhs_.resize(static_cast<std::size_t>(m_));
    for (int k = 0; k < m_; ++k) {
      const bool held = k < w_.held || edge_[k] != 0;
      diag_[k] = held ? kPin : data_[k];
      rhs_[k] = held ? kPin * s[k] : data_[k] * w_.p[k];
    }
    return system_.factor(diag_, quadratic_.weights, w_.average) && system_.solve(rhs_, newton_);
  }

  // Takes the round's step; true when the path has settled.
  bool round_settles(std::vector<double> &s) {
    bool inside = true;
    for (int k = w_.held; k < m_ && inside; ++k)
      inside = edge_[k] != 0 || (newton_[k] >= lo(k) && newton_[k] <= hi(k));
    double moved = 0.0;
    // Frames held at an edge stay exactly there (the solve leaves them a
    // hair off, by their pull over the pin's weight).
    if (inside) {
      for (int k = w_.held; k < m_; ++k) {
        if (edge_[k] != 0) continue;
        moved = std::max(moved, std::fabs(newton_[k] - s[k]));
        s[k] = newton_[k];
      }
      return let_go(s) == 0 && moved < kSettled;
    }
    std::vector<double> &clipped = clipped_;
    clipped = s;
    for (int k = w_.held; k < m_; ++k) {
      if (edge_[k] == 0) clipped[k] = std::clamp(newton_[k], lo(k), hi(k));
    }
    if (quadratic_.value(clipped) <= quadratic_.value(s)) {
      for (int k = w_.held; k < m_; ++k) {
        if (edge_[k] == 0 && newton_[k] > hi(k)) edge_[k] = 1;
        if (edge_[k] == 0 && newton_[k] < lo(k)) edge_[k] = -1;
      }
      s.swap(clipped);
      return false;
    }
    step_to_first_edge(s);
    return false;
  }

  // Lets go the held frames that the quadratic pulls back inside their
  // reach (its slope there points inwards); returns how many.
  int let_go(const std::vector<double> &s) {
    quadratic_.gradient(s, gradient_);
    int count = 0;
    for (int k = w_.held; k < m_; ++k) {
      if ((edge_[k] > 0 && gradient_[k] > 0.0) || (edge_[k] < 0 && gradient_[k] < 0.0)) {
        edge_[k] = 0;
        ++count;
      }
    }
    return count;
  }

  void step_to_first_edge(std::vector<double> &s) {
    double step = 1.0;
    int blocker = -1;
    for (int k = w_.held; k < m_; ++k) {
      if (edge_[k] != 0) continue;
      const double d = newton_[k] - s[k];
      const double room = d > 0.0 ? hi(k) - s[k] : s[k] - lo(k);
      if (room < step * std::fabs(d)) {
        step = std::max(0.0, room / std::fabs(d));
        blocker = k;
      }
    }
    for (int k = w_.held; k < m_; ++k) {
      if (edge_[k] == 0) s[k] = std::clamp(s[k] + step * (newton_[k] - s[k]), lo(k), hi(k));
    }
    if (blocker >= 0) {
      edge_[blocker] = newton_[blocker] > s[blocker] ? 1 : -1;
      s[blocker] = edge_[blocker] > 0 ? hi(blocker) : lo(blocker);
    }
  }

  const PathWindow &w_;
  const int m_;
  std::vector<double> data_;
  Quadratic quadratic_;
  std::vector<signed char> edge_;  // 0 free, +1 held at the top of its reach, -1 at the bottom
  SmoothingSystem system_;
  std::vector<double> diag_, rhs_, newton_, gradient_, clipped_;
};

}  // namespace

bool solve_path_window(const PathWindow &window, double data_weight, std::vector<double> &s,
                       std::vector<double> *pull) {
  if (static_cast<int>(window.p.size()) <= window.held) {
    s = window.held_values;
    s.resize(window.p.size());
    if (pull != nullptr) pull->assign(window.p.size(), 0.0);
    return true;
  }
  WindowSolver solver(window, data_weight);
  if (!solver.solve(s)) return false;
  if (pull != nullptr) solver.pull(s, *pull);
  return true;
}
