/*
 * Finds the first step of a camera path that shifts farther than the frame's diagonal or turns
 * more than a quarter turn, and reports its row, which bound broke and by how much.
 */
#include "motion/path_plausibility.h"

#include <cmath>

namespace {

constexpr double kQuarterTurn = 1.57079632679489661923;

}  // namespace

bool find_impossible_step(const std::vector<PathPoint> &path, int width, int height, ImpossibleStep *found) {
  const double diagonal = std::hypot(static_cast<double>(width), static_cast<double>(height));
  for (std::size_t i = 1; i < path.size(); ++i) {
    const double shift = std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    const double turn = std::fabs(path[i].angle - path[i - 1].angle);
    // Written so that a value that is not a number counts as too large.
    const bool shift_ok = shift <= diagonal;
    const bool turn_ok = turn <= kQuarterTurn;
    if (shift_ok && turn_ok) continue;
    // A step that breaks both bounds is reported as a shift.
    found->row = static_cast<int>(i);
    found->turn = shift_ok;
    found->amount = shift_ok ? turn : shift;
    return true;
  }
  return false;
}
