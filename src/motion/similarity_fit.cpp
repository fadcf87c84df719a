// Robust fit of one similarity motion to block displacements.
#include "motion/similarity_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kPairs = 64;                // consensus candidates besides the guess
constexpr double kConsensusTol = 0.35;    // pixels: a block agrees with a candidate within this
constexpr int kReweightRounds = 6;
constexpr double kTukey = 4.685;          // Tukey's constant, in robust standard deviations
constexpr double kMinSigma = 0.05;        // pixels: measurement noise is never taken as smaller
constexpr double kMaxSigma = 0.25;

double residual(const Similarity &m, const BlockTrack &t) { return similarity_residual(m, t); }

int agreeing(const Similarity &m, const std::vector<BlockTrack> &tracks, double tol) {
  int count = 0;
  for (const BlockTrack &t : tracks) count += residual(m, t) < tol;
  return count;
}

// How badly a candidate fits: each block's squared residual, capped at the
// tolerance's square (a block beyond it counts the same however far off).
// Unlike a count of the blocks within the tolerance, it prefers the model
// that fits its blocks closely: one that straddles the background and a
// moving foreground may come within the tolerance of as many blocks, but of
// none of them closely.
double misfit(const Similarity &m, const std::vector<BlockTrack> &tracks, double tol) {
  double sum = 0.0;
  for (const BlockTrack &t : tracks) sum += std::min(tol * tol, residual(m, t) * residual(m, t));
  return sum;
}

// The similarity through two blocks; false when they are too close together
// to tell a turn.
bool through_pair(const BlockTrack &p, const BlockTrack &q, double min_dist2, Similarity *m) {
  const double qx = q.px - p.px, qy = q.py - p.py;
  const double ex = q.dx - p.dx, ey = q.dy - p.dy;
  const double d2 = qx * qx + qy * qy;
  if (d2 < min_dist2) return false;
  m->b = (ex * qx + ey * qy) / d2;
  m->a = (qx * ey - qy * ex) / d2;
  m->tx = p.dx - (m->b * p.px - m->a * p.py);
  m->ty = p.dy - (m->a * p.px + m->b * p.py);
  return true;
}

// Solves the 4x4 system A x = r by Gaussian elimination with partial
// pivoting; false when it is singular.
bool solve4(double a[4][4], double r[4], double x[4]) {
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int k = c + 1; k < 4; ++k)
      if (std::fabs(a[k][c]) > std::fabs(a[pivot][c])) pivot = k;
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    std::swap(a[c], a[pivot]);
    std::swap(r[c], r[pivot]);
    for (int k = c + 1; k < 4; ++k) {
      const double f = a[k][c] / a[c][c];
      for (int j = c; j < 4; ++j) a[k][j] -= f * a[c][j];
      r[k] -= f * r[c];
    }
  }
  for (int c = 3; c >= 0; --c) {
    double s = r[c];
    for (int j = c + 1; j < 4; ++j) s -= a[c][j] * x[j];
    x[c] = s / a[c][c];
  }
  return true;
}

// Weighted least squares over the blocks; false when the weights leave it
// undetermined.
bool weighted_fit(const std::vector<BlockTrack> &tracks, const std::vector<double> &w, Similarity *m) {
  double a[4][4] = {}, r[4] = {};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (w[i] <= 0.0) continue;
    const BlockTrack &t = tracks[i];
    // Unknowns (tx, ty, a, b); rows of the two equations of this block.
    const double rx[4] = {1.0, 0.0, -t.py, t.px};
    const double ry[4] = {0.0, 1.0, t.px, t.py};
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) a[j][k] += w[i] * (rx[j] * rx[k] + ry[j] * ry[k]);
      r[j] += w[i] * (rx[j] * t.dx + ry[j] * t.dy);
    }
  }
  double x[4];
  if (!solve4(a, r, x)) return false;
  *m = Similarity{x[0], x[1], x[2], x[3]};
  return true;
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0.0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace

double similarity_residual(const Similarity &m, const BlockTrack &t) {
  const double ex = t.dx - (m.tx + m.b * t.px - m.a * t.py);
  const double ey = t.dy - (m.ty + m.a * t.px + m.b * t.py);
  return std::sqrt(ex * ex + ey * ey);
}

SimilarityFit fit_similarity(const std::vector<BlockTrack> &tracks, const Similarity &guess) {
  SimilarityFit fit;
  const std::size_t n = tracks.size();
  if (n < 2) return fit;

  // Pairs closer than a quarter of the blocks' spread cannot tell a turn well.
  double spread = 0.0;
  for (const BlockTrack &t : tracks) spread = std::max({spread, std::fabs(t.px), std::fabs(t.py)});
  const double min_dist2 = 0.25 * spread * spread;

  Similarity best = guess;
  double best_misfit = misfit(guess, tracks, kConsensusTol);
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next_index = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % n);
  };
  for (int k = 0; k < kPairs; ++k) {
    Similarity m;
    if (!through_pair(tracks[next_index()], tracks[next_index()], min_dist2, &m)) continue;
    const double bad = misfit(m, tracks, kConsensusTol);
    if (bad < best_misfit) {
      best_misfit = bad;
      best = m;
    }
  }

  // Reweighting from the consensus: residuals scaled by their robust spread
  // among the agreeing blocks, Tukey's biweight (zero weight beyond the cut).
  std::vector<double> w(n), res(n);
  Similarity model = best;
  double cut = kConsensusTol;
  for (int round = 0; round < kReweightRounds; ++round) {
    std::vector<double> near;
    for (std::size_t i = 0; i < n; ++i) {
      res[i] = residual(model, tracks[i]);
      if (res[i] < cut) near.push_back(res[i]);
    }
    const double sigma = std::clamp(1.4826 * median_of(near), kMinSigma, kMaxSigma);
    cut = kTukey * sigma;
    for (std::size_t i = 0; i < n; ++i) {
      const double u = res[i] / cut;
      w[i] = u < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
    }
    if (!weighted_fit(tracks, w, &model)) return fit;
  }
  fit.model = model;
  fit.inliers = agreeing(model, tracks, cut);
  fit.cut = cut;
  return fit;
}
