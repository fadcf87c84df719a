// The linear solver behind the camera path optimisation: Eigen's sparse LDLT
// in the natural order, which keeps the band's fill inside the band.
#include "motion/banded_solver.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace {

// Coefficients of the j-th difference: (D_j s)_i = sum_k kDiff[j][k] s_{i+k}.
constexpr double kDiff[3][4] = {{-1.0, 1.0, 0.0, 0.0}, {1.0, -2.0, 1.0, 0.0}, {-1.0, 3.0, -3.0, 1.0}};

using Matrix = Eigen::SparseMatrix<double>;

}  // namespace

struct SmoothingSystem::Factor {
  Eigen::SimplicialLDLT<Matrix, Eigen::Lower, Eigen::NaturalOrdering<int>> ldlt;
  std::vector<Eigen::Triplet<double>> entries;
  int size = -1;  // the size whose structure ldlt has analysed
  bool valid = false;
};

SmoothingSystem::SmoothingSystem() : factor_(std::make_unique<Factor>()) {}
SmoothingSystem::~SmoothingSystem() = default;

bool SmoothingSystem::factor(const std::vector<double> &data, const std::array<std::vector<double>, 3> &diff) {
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
