// The measured camera path of a sequence with a cut in the middle: every
// pair within a shot adds its motion, the pair across the cut adds none and
// starts a new part.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motion/measured_path.h"
#include "support/textured_frames.h"

namespace {

constexpr int kW = 256, kH = 192;

// A shaking camera: pose of frame k of a shot.
Pose shaken(int k) { return Pose{1.7 * std::sin(k * 1.9), 1.3 * std::cos(k * 2.3), 0.004 * std::sin(k * 1.3)}; }

}  // namespace

TEST(MeasuredPath, ACutInTheMiddleSplitsThePath) {
  const WaveScene first(21), second(22);
  constexpr int kFrames = 16, kCut = 8;
  MeasuredPath measured;
  start_measured_path(measured);
  std::vector<std::uint8_t> previous;
  for (int k = 0; k < kFrames; ++k) {
    const auto frame = render_frame(k < kCut ? first : second, shaken(k), kW, kH);
    if (k > 0) {
      const PairMotion m =
          measure_pair_motion(LumaView{previous.data(), kW, kH, kW}, LumaView{frame.data(), kW, kH, kW});
      add_measured_pair(measured, m, 2.0, 2.0);  // measured at half the video's size
    }
    previous = frame;
  }
  ASSERT_EQ(measured.path.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(measured.segment_starts, (std::vector<int>{0, kCut}));
  EXPECT_EQ(measured.failed_pairs, 1);
  for (int k = 1; k < kFrames; ++k) {
    SCOPED_TRACE(k);
    const PathPoint &a = measured.path[k - 1], &b = measured.path[k];
    if (k == kCut) {
      EXPECT_EQ(b.x, a.x);
      EXPECT_EQ(b.angle, a.angle);
      continue;
    }
    // The camera's step seen from the frame before (its turn is small
    // enough for the shift to be the difference of the poses).
    const Pose p = shaken(k - 1), q = shaken(k);
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    const double dx = c * (q.x - p.x) + s * (q.y - p.y), dy = -s * (q.x - p.x) + c * (q.y - p.y);
    EXPECT_NEAR(b.x - a.x, 2.0 * dx, 0.05);
    EXPECT_NEAR(b.y - a.y, 2.0 * dy, 0.05);
    EXPECT_NEAR(b.angle - a.angle, q.angle - p.angle, 1e-4);
  }
}
