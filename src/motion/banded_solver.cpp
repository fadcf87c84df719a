// The linear solver behind the camera path optimisation: Eigen's sparse LDLT
// in the natural order, which keeps the band's fill inside the band.
#include "motion/banded_solver.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <utility>

namespace {

// Coefficients of the j-th difference: (D_j s)_i = sum_k kDiff[j][k] s_{i+k}.
constexpr double kDiff[3][4] = {{-1.0, 1.0, 0.0, 0.0}, {1.0, -2.0, 1.0, 0.0}, {-1.0, 3.0, -3.0, 1.0}};

using Matrix = Eigen::SparseMatrix<double>;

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

struct SmoothingSystem::Factor {
  Eigen::SimplicialLDLT<Matrix, Eigen::Lower, Eigen::NaturalOrdering<int>> ldlt;
  std::vector<Eigen::Triplet<double>> entries;
  int size = -1;  // the size whose structure ldlt has analysed
  bool valid = false;
  // A^T A, the same for every round: built once per size and term.
  Matrix average;
  AverageTerm average_term;
  int average_size = -1;
};

SmoothingSystem::SmoothingSystem() : factor_(std::make_unique<Factor>()) {}
SmoothingSystem::~SmoothingSystem() = default;

bool SmoothingSystem::factor(const std::vector<double> &data, const std::array<std::vector<double>, 3> &diff,
                             const AverageTerm &average) {
  const int n = static_cast<int>(data.size());
  Factor &f = *factor_;
  f.valid = false;
  std::vector<Eigen::Triplet<double>> &entries = f.entries;
  entries.clear();
  entries.reserve(static_cast<std::size_t>(n) * 30);
  for (int k = 0; k < n; ++k) entries.emplace_back(k, k, data[k]);
  // D_j^T W D_j: each row i of D_j adds w * c_a * c_b at (i + a, i + b).
  for (int j = 0; j < 3; ++j) {
    const int width = j + 2;
    for (int i = 0; i + width <= n; ++i) {
      const double w = diff[j][i];
      for (int a = 0; a < width; ++a)
        for (int b = 0; b < width; ++b) entries.emplace_back(i + a, i + b, w * kDiff[j][a] * kDiff[j][b]);
    }
  }
  Matrix m(n, n);
  m.setFromTriplets(entries.begin(), entries.end());
  if (average.weight > 0.0 && average.radius > 0) {
    if (f.average_size != n || f.average_term.radius != average.radius || f.average_term.weight != average.weight) {
      // Each row of A adds the products of each pair of its entries.
      std::vector<Eigen::Triplet<double>> products;
      std::vector<std::pair<int, double>> row;
      for (int k = 0; k < n; ++k) {
        departure_row(k, n, average.radius, row);
        for (const auto &[a, wa] : row)
          for (const auto &[b, wb] : row) products.emplace_back(a, b, average.weight * wa * wb);
      }
      f.average.resize(n, n);
      f.average.setFromTriplets(products.begin(), products.end());
      f.average_term = average;
      f.average_size = n;
    }
    m += f.average;
  }
  // The same triplet positions give the same structure: analyse it once.
  if (f.size != n) {
    f.ldlt.analyzePattern(m);
    f.size = n;
  }
  f.ldlt.factorize(m);
  f.valid = f.ldlt.info() == Eigen::Success;
  return f.valid;
}

bool SmoothingSystem::solve(const std::vector<double> &rhs, std::vector<double> &s) const {
  if (!factor_->valid) return false;
  const Eigen::Map<const Eigen::VectorXd> b(rhs.data(), static_cast<Eigen::Index>(rhs.size()));
  const Eigen::VectorXd x = factor_->ldlt.solve(b);
  if (factor_->ldlt.info() != Eigen::Success || !x.allFinite()) return false;
  s.assign(x.data(), x.data() + x.size());
  return true;
}
