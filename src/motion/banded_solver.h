// The linear solver behind the camera path optimisation.
#pragma once

#include <array>
#include <memory>
#include <vector>

// The normal equations of
//   sum_k data[k] s_k^2 + sum_j sum_i diff[j][i] (D_j s)_i^2
// where D_1, D_2, D_3 are the first, second and third differences
// ((D_1 s)_i = s_{i+1} - s_i, and so on; diff[j - 1] holds n - j weights):
// a symmetric band of half-width 3, factorised once in O(n) and then solved
// for any right-hand side in O(n). Every data weight must be positive.
class SmoothingSystem {
 public:
  SmoothingSystem();
  ~SmoothingSystem();
  SmoothingSystem(const SmoothingSystem &) = delete;
  SmoothingSystem &operator=(const SmoothingSystem &) = delete;

  // False when the factorisation fails or runs out of memory.
  bool factor(const std::vector<double> &data, const std::array<std::vector<double>, 3> &diff);
  // Solves (the matrix) s = rhs; false when it fails.
  bool solve(const std::vector<double> &rhs, std::vector<double> &s) const;

 private:
  struct Factor;
  std::unique_ptr<Factor> factor_;
};
