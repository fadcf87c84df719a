// The camera path built from measured frame-pair motions.
#include "motion/measured_path.h"

#include <cmath>

void start_measured_path(MeasuredPath &measured) {
  measured.path.assign(1, PathPoint{0.0, 0.0, 0.0});
  measured.log_zoom.assign(1, 0.0);
  measured.segment_starts.assign(1, 0);
  measured.failed_pairs = 0;
}

void add_measured_pair(MeasuredPath &measured, const PairMotion &motion, double sx, double sy) {
  const PathPoint last = measured.path.back();
  const double zoom = measured.log_zoom.back();
  if (!motion.ok) {
    measured.segment_starts.push_back(static_cast<int>(measured.path.size()));
    ++measured.failed_pairs;
    measured.path.push_back(last);
    measured.log_zoom.push_back(zoom);
    return;
  }
  measured.path.push_back({last.x + motion.dx * sx, last.y + motion.dy * sy, last.angle + motion.angle});
  // The previous frame shows the content at `scale` times its size in this
  // one: a scale below 1 means it grew.
  measured.log_zoom.push_back(zoom - std::log(motion.scale > 0.0 ? motion.scale : 1.0));
}
