// The camera path built from measured frame-pair motions.
#include "motion/measured_path.h"

#include <algorithm>
#include <cmath>

// Discards any path held before, so it must come before the first add_measured_pair.
void start_measured_path(MeasuredPath &measured) {
  measured.path.assign(1, PathPoint{0.0, 0.0, 0.0});
  measured.log_zoom.assign(1, 0.0);
  measured.segment_starts.assign(1, 0);
  measured.failed_pairs = 0;
}

void add_measured_pair(MeasuredPath &measured, const PairMotion &motion, double sx, double sy) {
  const PathPoint last = measured.path.back();
  const double zoom = measured.log_zoom.back();
  // A failed pair's frame starts a segment at its own index and repeats the previous point and
  // zoom.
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

namespace {

// Motions added as they are within a stretch (the scale multiplied).
PairMotion sum_of(const PairMotion &a, const PairMotion &b, double b_times) {
  PairMotion m = a;
  m.dx += b_times * b.dx;
  m.dy += b_times * b.dy;
  m.angle += b_times * b.angle;
  m.scale *= std::pow(b.scale > 0.0 ? b.scale : 1.0, b_times);
  return m;
}

}  // namespace

void build_measured_path(MeasuredPath &measured, std::vector<PairMotion> motions,
                         const std::vector<GapBridge> &bridges, double sx, double sy) {
  const int n = static_cast<int>(motions.size());
  for (const GapBridge &bridge : bridges) {
    // A bridge reaching past the pairs given is clipped to them.
    const int first = std::max(0, bridge.first_pair), last = std::min(n - 1, bridge.last_pair);
    PairMotion rest = bridge.across;
    int missing = 0;
    // What the motion across leaves after taking away every measured pair's motion is what the
    // unmeasured pairs must make up.
    for (int k = first; k <= last; ++k) {
      if (motions[k].ok)
        rest = sum_of(rest, motions[k], -1.0);
      else
        ++missing;
    }
    if (missing == 0) continue;
    PairMotion share;
    // Each unmeasured pair gets an equal share. For example, across dx 10 with measured pairs of
    // dx 4 leaves 6, and two missing pairs take 3 each.
    share = sum_of(share, rest, 1.0 / missing);
    share.ok = true;
    for (int k = first; k <= last; ++k)
      if (!motions[k].ok) motions[k] = share;
  }
  start_measured_path(measured);
  for (int k = 0; k < n; ++k) {
    if (motions[k].ok) {
      add_measured_pair(measured, motions[k], sx, sy);
      continue;
    }
    // A pair that bridging left without motion is added as failed first, which starts the segment,
    // and then moved by the guess.
    add_measured_pair(measured, motions[k], sx, sy);
    // The mean of the nearest motions on either side, where both are.
    int before = k - 1, after = k + 1;
    while (before >= 0 && !motions[before].ok) --before;
    while (after < n && !motions[after].ok) ++after;
    // A failure with no measured pair on one side keeps the point of the frame before.
    if (before < 0 || after >= n) continue;
    PairMotion guess;
    guess = sum_of(sum_of(guess, motions[before], 0.5), motions[after], 0.5);
    PathPoint &p = measured.path.back();
    p.x += guess.dx * sx;
    p.y += guess.dy * sy;
    p.angle += guess.angle;
    // Subtracting the log of the guess's scale follows the same sign as add_measured_pair.
    measured.log_zoom.back() -= std::log(guess.scale);
  }
}
