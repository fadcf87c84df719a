// The sub-pixel motion measurement on exactly rendered frames: accuracy
// below a pixel in shift and turn, a moving object that does not pull the
// fit, and pairs that carry no trustworthy motion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motion/pair_motion.h"
#include "support/textured_frames.h"

namespace {

constexpr int kW = 320, kH = 240;

LumaView view(const std::vector<std::uint8_t> &image) { return LumaView{image.data(), kW, kH, kW}; }

// The guess the block matcher of the analysis would give: whole pixels and no turn.
MotionGuess coarse(double dx, double dy) { return MotionGuess{std::round(dx), std::round(dy), 0.0}; }

struct MotionCase {
  double dx, dy, angle;
};

}  // namespace

TEST(PairMotion, MeasuresShiftAndTurnBelowAPixel) {
  const WaveScene scene(7);
  const MotionCase cases[] = {
      {0.0, 0.0, 0.0},      {0.3, -0.7, 0.0},       {2.45, 1.2, 0.004},
      {-3.1, 0.55, -0.006}, {0.5, 0.5, 0.0015},     {-1.75, -2.25, 0.009},
  };
  for (const MotionCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << ", " << c.angle);
    // Frame 0 at the origin, frame 1 moved: its content at p is found in
    // frame 0 at R(angle) p + (dx, dy).
    const auto prev = render_frame(scene, Pose{}, kW, kH);
    const auto cur = render_frame(scene, Pose{c.dx, c.dy, c.angle}, kW, kH);
    // The C kernel and the fastest one give the same costs, so the same motion.
    DspContext plain{}, fastest{};
    dsp_init(&plain, 0);
    dsp_init(&fastest, kDspAll);
    for (Ssd16Fn ssd : {plain.ssd16, fastest.ssd16}) {
      const PairMotion m = measure_pair_motion(view(prev), view(cur), coarse(c.dx, c.dy), ssd);
      ASSERT_TRUE(m.ok);
      EXPECT_NEAR(m.dx, c.dx, 0.02);
      EXPECT_NEAR(m.dy, c.dy, 0.02);
      EXPECT_NEAR(m.angle, c.angle, 1e-4);  // well under 0.01 degree
      EXPECT_NEAR(m.scale, 1.0, 1e-3);
      EXPECT_GT(m.confidence, 0.8);
    }
  }
}

TEST(PairMotion, AMovingObjectDoesNotPullTheFit) {
  const WaveScene scene(11);
  // A third of the picture moves 3 pixels against the background.
  const MovingBox object{40, 50, 170, 170, 3.0, -2.5};
  const auto prev = render_frame(scene, Pose{}, kW, kH);
  const auto cur = render_frame(scene, Pose{1.3, -0.4, 0.003}, kW, kH, object);
  const PairMotion m = measure_pair_motion(view(prev), view(cur), coarse(1.3, -0.4));
  ASSERT_TRUE(m.ok);
  EXPECT_NEAR(m.dx, 1.3, 0.02);
  EXPECT_NEAR(m.dy, -0.4, 0.02);
  EXPECT_NEAR(m.angle, 0.003, 1e-4);
  EXPECT_LT(m.confidence, 0.9);  // the object's blocks were left out
}

TEST(PairMotion, PairsWithoutTrustworthyMotionFail) {
  const WaveScene scene(3), other(4);
  const auto textured = render_frame(scene, Pose{}, kW, kH);
  struct Case {
    const char *what;
    std::vector<std::uint8_t> prev, cur;
  };
  const Case cases[] = {
      {"a cut to another scene", textured, render_frame(other, Pose{}, kW, kH)},
      {"black frames", flat_frame(kW, kH, 16), flat_frame(kW, kH, 16)},
      {"a flash", textured, flat_frame(kW, kH, 235)},
      {"from black to a picture", flat_frame(kW, kH, 16), textured},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const PairMotion m = measure_pair_motion(view(c.prev), view(c.cur), MotionGuess{});
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.dx, 0.0);
    EXPECT_EQ(m.angle, 0.0);
  }
}

TEST(PairMotion, MeasurementSizeBringsTheShortSideTo512) {
  struct Case {
    int w, h, mw, mh;
  };
  for (const Case c : {Case{1920, 1080, 910, 512}, Case{720, 528, 698, 512}, Case{320, 240, 320, 240},
                       Case{1080, 1920, 512, 910}}) {
    const MeasureSize s = measurement_size(c.w, c.h);
    EXPECT_EQ(s.width, c.mw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.mh) << c.w << "x" << c.h;
  }
}
