// The sub-pixel motion measurement on exactly rendered frames: accuracy
// below a pixel in shift and turn, a moving object that does not pull the
// fit, blocks followed through a fade, and pairs that carry no trustworthy
// motion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motion/pair_motion.h"
#include "support/textured_frames.h"

namespace {

constexpr int kW = 320, kH = 240;

LumaView view(const std::vector<std::uint8_t> &image) { return LumaView{image.data(), kW, kH, kW}; }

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
      const PairMotion m = measure_pair_motion(view(prev), view(cur), ssd);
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
  struct Case {
    const char *what;
    MovingBox object;
    Pose camera;
  };
  const Case cases[] = {
      {"a third of the picture moving 3 pixels against the background", {40, 50, 170, 170, 3.0, -2.5},
       {1.3, -0.4, 0.003}},
      // A model halfway between the object and the background comes within
      // a pixel of nearly as many blocks as the background's own.
      {"a quarter of the picture drifting about two pixels", {0, 60, 160, 180, -2.2, 0.0}, {0.4, -0.3, 0.001}},
      // Most of the blocks are the object's: the background is the motion
      // whose blocks surround the others, all around the picture's edges.
      {"more than half the picture moving six pixels on its own", {40, 30, 280, 210, 5.0, -4.0},
       {1.3, -0.4, 0.003}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto prev = render_frame(scene, Pose{}, kW, kH);
    const auto cur = render_frame(scene, c.camera, kW, kH, c.object);
    const PairMotion m = measure_pair_motion(view(prev), view(cur));
    ASSERT_TRUE(m.ok);
    EXPECT_NEAR(m.dx, c.camera.x, 0.02);
    EXPECT_NEAR(m.dy, c.camera.y, 0.02);
    EXPECT_NEAR(m.angle, c.camera.angle, 1e-4);
    EXPECT_LT(m.confidence, 0.9);  // the object's blocks were left out
  }
}

TEST(PairMotion, FollowsTheBlocksThroughAFade) {
  // The second frame is darker or brighter and flatter or steeper (a fade
  // to black, a flash of light): the motion is the same.
  const WaveScene scene(5);
  const Pose camera{1.6, -0.9, 0.002};
  const auto prev = render_frame(scene, Pose{}, kW, kH);
  const auto moved = render_frame(scene, camera, kW, kH);
  struct Case {
    const char *what;
    double gain, black;
  };
  for (const Case &c : {Case{"faded to a third", 1.0 / 3.0, 16.0}, Case{"faded to two thirds", 2.0 / 3.0, 16.0},
                        Case{"brightened", 0.8, 80.0}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> cur(moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i)
      cur[i] = static_cast<std::uint8_t>(std::lround(c.black + (moved[i] - c.black) * c.gain));
    for (bool fading_in : {false, true}) {
      const PairMotion m =
          fading_in ? measure_pair_motion(view(cur), view(prev)) : measure_pair_motion(view(prev), view(cur));
      ASSERT_TRUE(m.ok) << (fading_in ? "back from it" : "into it");
      const double sign = fading_in ? -1.0 : 1.0;
      EXPECT_NEAR(m.dx, sign * camera.x, 0.05);
      EXPECT_NEAR(m.dy, sign * camera.y, 0.05);
      EXPECT_NEAR(m.angle, sign * camera.angle, 2e-4);
    }
  }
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
    const PairMotion m = measure_pair_motion(view(c.prev), view(c.cur));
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
