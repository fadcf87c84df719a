// A camera path no camera of the video makes: a step longer than the frame's
// diagonal, or a turn beyond a quarter, between two consecutive frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "motion/path_plausibility.h"

namespace {

TEST(PathPlausibility, StepsBeyondTheDiagonalOrAQuarterTurnAreFound) {
  // A 300x400 frame: its diagonal is 500 pixels.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    std::vector<PathPoint> path;
    bool found;
    int row;
    bool turn;
  } cases[] = {
      {"still", {{0, 0, 0}, {0, 0, 0}}, false, 0, false},
      {"a shift of exactly the diagonal", {{0, 0, 0}, {300, 400, 0}}, false, 0, false},
      {"far from the start, in small steps", {{0, 0, 0}, {400, 0, 0}, {800, 0, 0}, {1200, 0, 0}}, false, 0, false},
      {"a shift just beyond it", {{0, 0, 0}, {1, 1, 0}, {301, 401.01, 0}}, true, 2, false},
      {"a step back", {{0, 0, 0}, {0, -501, 0}}, true, 1, false},
      {"a quarter turn", {{0, 0, 0}, {0, 0, 1.5707963}}, false, 0, false},
      {"beyond a quarter turn", {{0, 0, 0}, {0, 0, -0.5}, {0, 0, 1.2}}, true, 2, true},
      {"a value that is not a number", {{0, 0, 0}, {nan, 0, 0}}, true, 1, false},
  };
  for (const Case &c : cases) {
    ImpossibleStep step;
    EXPECT_EQ(find_impossible_step(c.path, 300, 400, &step), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(step.row, c.row) << c.name;
    EXPECT_EQ(step.turn, c.turn) << c.name;
  }
}

}  // namespace
