// The linear solver behind the camera path optimisation: an LDL^T
// factorisation of the symmetric band, stored row by row, in the natural
// order (which keeps the fill inside the band).
#include "motion/banded_solver.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Coefficients of the j-th difference: (D_j s)_i = sum_k kDiff[j][k] s_{i+k}.
constexpr double kDiff[3][4] = {{-1.0, 1.0, 0.0, 0.0}, {1.0, -2.0, 1.0, 0.0}, {-1.0, 3.0, -3.0, 1.0}};

// Row k of the departure from the moving average, as (frame, weight)
// pairs: 1 at k, less the mean of the frames within `radius` of k (the
// window cut short at the ends of the path).
void departure_row(int k, int n, int radius, std::vector<std::pair<int, double>> &row) {
  row.clear();
  row.emplace_back(k, 1.0);
  const int lo = k - radius < 0 ? 0 : k - radius, hi = k + radius > n - 1 ? n - 1 : k + radius;
  const double share = 1.0 / (hi - lo + 1);
  for (int j = lo; j <= hi; ++j) row.emplace_back(j, -share);
}

// The half-width of the system's band: the third difference reaches three
// frames, a row of A^T A twice the average's radius.
int half_width(const AverageTerm &average) {
  return average.weight > 0.0 && average.radius > 0 ? std::max(3, 2 * average.radius) : 3;
}

// sum_k a[k] b[k] over k < n, in four running sums (the band's rows are
// long enough for it to pay).
double dot(const double *a, const double *b, int n) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int k = 0;
  for (; k + 4 <= n; k += 4)
    for (int j = 0; j < 4; ++j) s[j] += a[k + j] * b[k + j];
  for (; k < n; ++k) s[0] += a[k] * b[k];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

void departure_from_average(const std::vector<double> &s, int radius, std::vector<double> &out) {
  const int n = static_cast<int>(s.size());
  out.assign(s.size(), 0.0);
  std::vector<std::pair<int, double>> row;
  for (int k = 0; k < n; ++k) {
    departure_row(k, n, radius, row);
    double sum = 0.0;
    for (const auto &[j, w] : row) sum += w * s[j];
    out[k] = sum;
  }
}

void departure_transposed(const std::vector<double> &v, int radius, std::vector<double> &out) {
  const int n = static_cast<int>(v.size());
  out.assign(v.size(), 0.0);
  std::vector<std::pair<int, double>> row;
  for (int k = 0; k < n; ++k) {
    departure_row(k, n, radius, row);
    for (const auto &[j, w] : row) out[j] += w * v[k];
  }
}

// The lower half of the band, row by row: row i holds the columns
// i - width .. i, the diagonal last. Columns before 0 stay 0.
struct SmoothingSystem::Factor {
  int size = 0;
  int width = 0;  // half-width of the band
  std::vector<double> lower;     // L below its unit diagonal, and the matrix's entries while it is built
  std::vector<double> diagonal;  // D
  std::vector<double> inverse;   // 1 / D
  bool valid = false;
  // A^T A, the same for every round: built once per size and term.
  std::vector<double> average;
  AverageTerm average_term;
  int average_size = -1;

  // Row i of a band, indexed by column: row(band, i)[j] for j in i - width .. i.
  double *row(std::vector<double> &band, int i) const {
    return band.data() + static_cast<std::ptrdiff_t>(i) * (width + 1) + width - i;
  }
  const double *row(const std::vector<double> &band, int i) const {
    return band.data() + static_cast<std::ptrdiff_t>(i) * (width + 1) + width - i;
  }
  double &at(std::vector<double> &band, int i, int j) const { return row(band, i)[j]; }
};

SmoothingSystem::SmoothingSystem() : factor_(std::make_unique<Factor>()) {}
SmoothingSystem::~SmoothingSystem() = default;

bool SmoothingSystem::factor(const std::vector<double> &data, const std::array<std::vector<double>, 3> &diff,
                             const AverageTerm &average) {
  const int n = static_cast<int>(data.size());
  Factor &f = *factor_;
  f.valid = false;
  const bool averaged = average.weight > 0.0 && average.radius > 0;
  const int width = half_width(average);
  if (averaged && (f.average_size != n || f.average_term.radius != average.radius ||
                   f.average_term.weight != average.weight || f.width != width)) {
    // Each row of A adds the products of each pair of its entries.
    f.width = width;
    f.average.assign(static_cast<std::size_t>(n) * (width + 1), 0.0);
    std::vector<std::pair<int, double>> row;
    for (int k = 0; k < n; ++k) {
      departure_row(k, n, average.radius, row);
      for (const auto &[a, wa] : row)
        for (const auto &[b, wb] : row)
          if (b <= a) f.at(f.average, a, b) += average.weight * wa * wb;
    }
    f.average_term = average;
    f.average_size = n;
  }
  f.width = width;
  f.size = n;
  std::vector<double> &band = f.lower;
  if (averaged)
    band = f.average;
  else
    band.assign(static_cast<std::size_t>(n) * (width + 1), 0.0);
  for (int k = 0; k < n; ++k) f.at(band, k, k) += data[k];
  // D_j^T W D_j: each row i of D_j adds w * c_a * c_b at (i + a, i + b).
  for (int j = 0; j < 3; ++j) {
    const int reach = j + 2;
    for (int i = 0; i + reach <= n; ++i) {
      const double w = diff[j][i];
      for (int a = 0; a < reach; ++a)
        for (int b = 0; b <= a; ++b) f.at(band, i + a, i + b) += w * kDiff[j][a] * kDiff[j][b];
    }
  }
  // Row by row: L(i, t) = (M(i, t) - sum_s L(i, s) D(s) L(t, s)) / D(t),
  // D(i) = M(i, i) - sum_s L(i, s)^2 D(s), over the columns s both rows hold.
  f.diagonal.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> &inverse = f.inverse;
  inverse.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> scaled(static_cast<std::size_t>(width) + 1);  // L(i, s) D(s), from s = first
  for (int i = 0; i < n; ++i) {
    const int first = std::max(0, i - width);
    double *row_i = f.row(band, i);
    for (int t = first; t < i; ++t) {
      const double l = (row_i[t] - dot(scaled.data(), f.row(band, t) + first, t - first)) * inverse[t];
      row_i[t] = l;
      scaled[t - first] = l * f.diagonal[t];
    }
    const double d = row_i[i] - dot(scaled.data(), row_i + first, i - first);
    if (d == 0.0 || !std::isfinite(d)) return false;
    f.diagonal[i] = d;
    inverse[i] = 1.0 / d;
  }
  f.valid = true;
  return true;
}

bool SmoothingSystem::solve(const std::vector<double> &rhs, std::vector<double> &s) const {
  const Factor &f = *factor_;
  const int n = f.size;
  if (!f.valid || static_cast<int>(rhs.size()) != n) return false;
  s = rhs;
  // L y = rhs, then D z = y, then L^T s = z.
  for (int i = 0; i < n; ++i) {
    const int first = std::max(0, i - f.width);
    s[i] -= dot(f.row(f.lower, i) + first, s.data() + first, i - first);
  }
  for (int i = 0; i < n; ++i) s[i] *= f.inverse[i];
  for (int i = n - 1; i >= 0; --i) {
    const double x = s[i];
    const double *row = f.row(f.lower, i);
    for (int t = std::max(0, i - f.width); t < i; ++t) s[t] -= row[t] * x;
  }
  for (double x : s)
    if (!std::isfinite(x)) return false;
  return true;
}
