// The camera path built from measured frame-pair motions.
#include "motion/measured_path.h"

void start_measured_path(MeasuredPath &measured) {
  measured.path.assign(1, PathPoint{0.0, 0.0, 0.0});
  measured.segment_starts.assign(1, 0);
  measured.failed_pairs = 0;
}

void add_measured_pair(MeasuredPath &measured, const PairMotion &motion, double sx, double sy) {
  const PathPoint last = measured.path.back();
  if (!motion.ok) {
    measured.segment_starts.push_back(static_cast<int>(measured.path.size()));
    ++measured.failed_pairs;
    measured.path.push_back(last);
    return;
  }
  measured.path.push_back({last.x + motion.dx * sx, last.y + motion.dy * sy, last.angle + motion.angle});
}

MotionGuess coarse_guess(const std::vector<PathPoint> &coarse, int k, double sx, double sy) {
  if (k <= 0 || k >= static_cast<int>(coarse.size())) return MotionGuess{};
  const PathPoint &a = coarse[k - 1], &b = coarse[k];
  return MotionGuess{(b.x - a.x) / sx, (b.y - a.y) / sy, b.angle - a.angle};
}
