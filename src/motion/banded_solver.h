// The linear solver behind the camera path optimisation.
#pragma once

#include <array>
#include <memory>
#include <vector>

// The departure of a path from its own centred moving average over the
// frames k - radius .. k + radius (cut short at the ends): (A s)_k =
// s_k - mean of those frames. Near an end the average lags any motion, so
// a path that keeps it small comes to rest there, as a camera operator
// holds still at the start and end of a shot. `weight` 0 leaves it out.
struct AverageTerm {
  int radius = 0;
  double weight = 0.0;
};

// (A s)_k for every k.
void departure_from_average(const std::vector<double> &s, int radius, std::vector<double> &out);
// A^T v.
void departure_transposed(const std::vector<double> &v, int radius, std::vector<double> &out);

// The normal equations of
//   sum_k data[k] s_k^2 + sum_j sum_i diff[j][i] (D_j s)_i^2 + average.weight |A s|^2
// where D_1, D_2, D_3 are the first, second and third differences
// ((D_1 s)_i = s_{i+1} - s_i, and so on; diff[j - 1] holds n - j weights)
// and A the departure from the moving average above: a symmetric band of
// half-width max(3, 2 radius), factorised in O(n) and then solved for any
// right-hand side in O(n). Every data weight must be positive. A system
// factorised again at the same size and average keeps that term's part of
// the band, so reweighting costs only the differences' numbers.
class SmoothingSystem {
 public:
  SmoothingSystem();
  ~SmoothingSystem();
  SmoothingSystem(const SmoothingSystem &) = delete;
  SmoothingSystem &operator=(const SmoothingSystem &) = delete;

  // False when the factorisation fails (a weight that is not a positive
  // finite number). Running out of memory throws std::bad_alloc.
  bool factor(const std::vector<double> &data, const std::array<std::vector<double>, 3> &diff,
              const AverageTerm &average = {});
  // Solves (the matrix) s = rhs; false when there is no factor or the
  // solution is not finite.
  bool solve(const std::vector<double> &rhs, std::vector<double> &s) const;

 private:
  struct Factor;
  std::unique_ptr<Factor> factor_;
};
