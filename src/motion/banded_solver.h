// The linear solver behind the camera path optimisation.
#pragma once

#include <array>
#include <memory>
#include <vector>

// The normal equations of
//   sum_k data[k] s_k^2 + sum_j sum_i diff[j][i] (D_j s)_i^2
// where D_1, D_2, D_3 are the first, second and third differences
// ((D_1 s)_i = s_{i+1} - s_i, and so on; diff[j - 1] holds n - j weights):
// a symmetric band of half-width 3, factorised in O(n) and then solved for
// any right-hand side in O(n). Every data weight must be positive. A system
// factorised again at the same size keeps the band's ordering and
// structure, so reweighting costs only the numbers.
class SmoothingSystem {
 public:
  SmoothingSystem();
  ~SmoothingSystem();
  SmoothingSystem(const SmoothingSystem &) = delete;
  SmoothingSystem &operator=(const SmoothingSystem &) = delete;

  // False when the factorisation fails (a weight that is not a positive
  // finite number). Running out of memory throws std::bad_alloc.
  bool factor(const std::vector<double> &data, const std::array<std::vector<double>, 3> &diff);
  // Solves (the matrix) s = rhs; false when there is no factor or the
  // solution is not finite.
  bool solve(const std::vector<double> &rhs, std::vector<double> &s) const;

 private:
  struct Factor;
  std::unique_ptr<Factor> factor_;
};
