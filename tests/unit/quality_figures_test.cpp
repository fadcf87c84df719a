// The quality benchmark's figures: the view an output frame shows (checked
// against real pictures rendered by the clip generator and warped by the
// engine's warp), the residual shake, the picture kept and the borders, and
// the estimate error against the true motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "clipgen/camera_path.h"
#include "clipgen/texture.h"
#include "motion/smoothing.h"
#include "pipeline/threaded_kernels.h"
#include "quality/coverage.h"
#include "quality/estimate_error.h"
#include "quality/residual_shake.h"

namespace {

constexpr double kPi = 3.141592653589793;

// ------------------------------------------------------ output view ---

// A luma picture of the generator's scene at a pose, magnified by 1 / scale.
std::vector<std::uint8_t> render_luma(const Texture &texture, const CameraPose &pose, double scale, int w, int h) {
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(w) * h);
  FrameLook look;
  look.background = &texture;
  render_plane(look, 0, pose, scale, w, h, PlaneTarget{luma.data(), w, w, h, 0, 0});
  return luma;
}

std::vector<std::uint8_t> warp_luma(const std::vector<std::uint8_t> &src, const FrameWarp &warp, int w, int h) {
  std::vector<std::uint8_t> chroma(static_cast<std::size_t>(w / 2) * (h / 2), 128), out_chroma(chroma.size());
  std::vector<std::uint8_t> out(src.size());
  const ConstPlaneView c{chroma.data(), w / 2, w / 2, h / 2};
  const PlaneView oc{out_chroma.data(), w / 2, w / 2, h / 2};
  warp_frame(dsp_context(), {{src.data(), w, w, h}, c, c}, {{out.data(), w, w, h}, oc, oc},
             {warp.tx, warp.ty, warp.angle, warp.zoom});
  return out;
}

// Mean absolute difference away from the edges.
double difference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b, int w, int h) {
  const int margin = 12;
  double sum = 0.0;
  int count = 0;
  for (int y = margin; y < h - margin; ++y) {
    for (int x = margin; x < w - margin; ++x) {
      sum += std::abs(a[static_cast<std::size_t>(y) * w + x] - b[static_cast<std::size_t>(y) * w + x]);
      ++count;
    }
  }
  return sum / count;
}

TEST(OutputView, IsWhatTheWarpedPictureShows) {
  // The warped input frame must look like the scene rendered directly at the
  // composed view (magnified by 1 / zoom), and more so than at any view a
  // quarter pixel or a few thousandths of a radian away: this ties the
  // composition to the generator's camera and the warp's convention, signs
  // and centres included.
  const int w = 192, h = 144;
  const Texture texture = make_texture(256, 5);
  struct Case {
    const char *what;
    CameraPose input;
    FrameWarp warp;
  };
  const Case cases[] = {
      {"shift", {3.25, -2.5, 0.0}, {2.75, -1.5, 0.0, 1.0}},
      {"turn of the warp", {0.0, 0.0, 0.0}, {0.0, 0.0, 0.04, 1.0}},
      {"turned camera, turn back", {-4.0, 1.0, 0.03}, {1.0, 2.0, 0.03, 1.0}},
      {"zoom", {1.5, 0.5, 0.0}, {0.0, 0.0, 0.0, 0.8}},
      {"everything", {6.5, -3.25, -0.02}, {-3.5, 2.25, 0.05, 0.85}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> output = warp_luma(render_luma(texture, c.input, 1.0, w, h), c.warp, w, h);
    const CameraPose view = output_view(c.input, c.warp);
    const double right = difference(output, render_luma(texture, view, c.warp.zoom, w, h), w, h);
    // Two bilinear resamplings blur a little; a view a tenth of a pixel off
    // already shows above 1.2.
    EXPECT_LT(right, 1.1);
    const CameraPose off[] = {{view.x + 0.25, view.y, view.angle}, {view.x - 0.25, view.y, view.angle},
                              {view.x, view.y + 0.25, view.angle}, {view.x, view.y - 0.25, view.angle},
                              {view.x, view.y, view.angle + 0.004}, {view.x, view.y, view.angle - 0.004}};
    for (const CameraPose &wrong : off) {
      EXPECT_GT(difference(output, render_luma(texture, wrong, c.warp.zoom, w, h), w, h), right * 1.4)
          << "view off by (" << wrong.x - view.x << ", " << wrong.y - view.y << ", " << wrong.angle - view.angle
          << ")";
    }
  }
}

TEST(OutputView, NoWarpShowsTheInputView) {
  const CameraPose input{12.5, -7.25, 0.125};
  const CameraPose view = output_view(input, FrameWarp{0.0, 0.0, 0.0, 1.0});
  EXPECT_NEAR(view.x, input.x, 1e-12);
  EXPECT_NEAR(view.y, input.y, 1e-12);
  EXPECT_EQ(view.angle, input.angle);
}

// ---------------------------------------------------- residual shake ---

// The camera of a clip shaken by a pure shift (tremor and wander, no turn).
std::vector<CameraPose> shifted_camera(int frames) {
  ClipSpec clip_spec;
  clip_spec.frames = frames;
  clip_spec.tremor = 3.0;
  clip_spec.wander = 0.5;
  return camera_path(clip_spec);
}

TEST(ResidualShake, ACorrectionThatUndoesTheShakeLeavesNone) {
  // The warp moves the content back by the camera's shift (divided by the
  // zoom, which magnifies about a centre half a pixel off the picture's).
  const std::vector<CameraPose> camera = shifted_camera(90);
  for (double zoom : {1.0, 0.8}) {
    SCOPED_TRACE(zoom);
    std::vector<FrameWarp> warps;
    for (const CameraPose &p : camera) {
      warps.push_back({(p.x + 0.5) / zoom - 0.5, (p.y + 0.5) / zoom - 0.5, 0.0, zoom});
    }
    ShakeFigures input = residual_shake(camera);
    ShakeFigures left = residual_shake(output_views(camera, warps));
    EXPECT_GT(input.shift_px, 1.0);
    EXPECT_LT(left.shift_px, 1e-9);
    EXPECT_LT(left.angle_deg, 1e-9);
  }
}

TEST(ResidualShake, ATurnUndoneLeavesNone) {
  // A turning camera: the warp turns the content back by the camera's turn
  // and shifts it by what that turn does to the warp's centre.
  ClipSpec clip_spec;
  clip_spec.frames = 60;
  clip_spec.tremor = 2.0;
  clip_spec.turns = 1.0;
  const std::vector<CameraPose> camera = camera_path(clip_spec);
  std::vector<FrameWarp> warps;
  for (const CameraPose &p : camera) {
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    warps.push_back({p.x + c * 0.5 - s * 0.5 - 0.5, p.y + s * 0.5 + c * 0.5 - 0.5, p.angle, 1.0});
  }
  ShakeFigures input = residual_shake(camera);
  ShakeFigures left = residual_shake(output_views(camera, warps));
  EXPECT_GT(input.angle_deg, 0.5);
  EXPECT_LT(left.shift_px, 1e-9);
  EXPECT_LT(left.angle_deg, 1e-9);
}

TEST(ResidualShake, NoCorrectionGivesTheInputsFigures) {
  // Whatever the zoom: it magnifies the picture, the view stays.
  const std::vector<CameraPose> camera = shifted_camera(90);
  const ShakeFigures input = residual_shake(camera);
  for (double zoom : {1.0, 0.7}) {
    SCOPED_TRACE(zoom);
    std::vector<FrameWarp> warps(camera.size(), FrameWarp{0.0, 0.0, 0.0, zoom});
    ShakeFigures left = residual_shake(output_views(camera, warps));
    EXPECT_NEAR(left.shift_px, input.shift_px, 1e-9);
    EXPECT_NEAR(left.angle_deg, input.angle_deg, 1e-12);
  }
}

TEST(ResidualShake, MovingAverageOverThirtyOneCentredFrames) {
  // One frame of 101 off by 31 (pixels on x, degrees): the average of every
  // window that holds it rises by 1, over the 31 frames centred on it.
  std::vector<CameraPose> path(101, CameraPose{4.0, -2.0, 0.01});
  path[50].x += 31.0;
  path[50].angle += 31.0 * kPi / 180.0;
  const double expected = std::sqrt((30.0 * 30.0 + 30.0 * 1.0) / 101.0);
  ShakeFigures figures = residual_shake(path);
  EXPECT_NEAR(figures.shift_px, expected, 1e-9);
  EXPECT_NEAR(figures.angle_deg, expected, 1e-9);
  // A steady pan of a pixel per frame leaves nothing where the window is
  // whole; within 15 frames of either end the truncated window lags by
  // (15 - i) / 2 at the i-th frame from the end.
  std::vector<CameraPose> pan;
  for (int i = 0; i < 101; ++i) pan.push_back({1.0 * i, 0.0, 0.0});
  double ends = 0.0;
  for (int i = 0; i < 15; ++i) ends += 2.0 * (15 - i) * (15 - i) / 4.0;
  EXPECT_NEAR(residual_shake(pan).shift_px, std::sqrt(ends / 101.0), 1e-9);
}

TEST(ResidualShake, EachShotOnItsOwnAcrossACut) {
  // Two shots of a steady pan whose views lie apart: shake across the cut
  // only when the average is taken over both; the windows near the cut stay
  // centred, so the pan leaves nothing there either.
  std::vector<CameraPose> path;
  for (int i = 0; i < 120; ++i) path.push_back(CameraPose{0.5 * i + (i >= 50 ? 7.0 : 0.0), -3.0 * (i >= 50), 0.0});
  path[90].angle = 0.01;
  EXPECT_GT(residual_shake(path).shift_px, 1.0);
  const ShakeFigures shots = residual_shake(path, 31, 50);
  // Only the clip's own ends, cut short on one side, lag behind the pan.
  std::vector<CameraPose> ends = path;
  for (int i = 50; i < 120; ++i) ends[i].x -= 7.0, ends[i].y += 3.0;
  EXPECT_NEAR(shots.shift_px, residual_shake(ends).shift_px, 1e-9);
  // A turn well within the second shot counts as anywhere.
  EXPECT_NEAR(shots.angle_deg, residual_shake(path).angle_deg, 1e-9);
}

TEST(ResidualShake, EmptyPathHasNoShake) {
  ShakeFigures figures = residual_shake({});
  EXPECT_EQ(figures.shift_px, 0.0);
  EXPECT_EQ(figures.angle_deg, 0.0);
}

// ---------------------------------------------------------- coverage ---

TEST(Coverage, KeptShareAndBorders) {
  struct Case {
    const char *what;
    std::vector<FrameWarp> warps;
    double kept;
    int border_frames;
    double worst_px;
  };
  const Case cases[] = {
      {"identity", {{0, 0, 0, 1}, {0, 0, 0, 1}}, 1.0, 0, 0.0},
      // Corner pixels x = 0 and y = 479 sample x = -1 and y = 481.
      {"a shift at full size", {{0, 0, 0, 1}, {1.0, 0, 0, 1}, {0, -2.0, 0, 1}}, 1.0, 2, 1.0},
      // 640 x 480: the corner pixel x = 0 samples (0 - 320 - 10) * 0.9 + 320 = 23.
      {"a shift inside the crop", {{10.0, 0, 0, 0.9}}, 0.9, 0, 0.0},
      // ... and at zoom 0.97, (0 - 330) * 0.97 + 320 = -0.1.
      {"a shift just beyond the crop", {{10.0, 0, 0, 0.97}}, 0.97, 1, 0.1},
      // The top right corner pixel (639, 0) turns up to y = 240 - 319 sin a - 240 cos a.
      {"a turn at full size", {{0, 0, 0.01, 1}}, 1.0, 1, 319 * std::sin(0.01) - 240 * (1 - std::cos(0.01))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Coverage cover = frame_coverage(c.warps, 640, 480);
    EXPECT_DOUBLE_EQ(cover.kept, c.kept);
    EXPECT_EQ(cover.border_frames, c.border_frames);
    EXPECT_NEAR(cover.worst_border_px, c.worst_px, 1e-6);
  }
}

TEST(Coverage, TheEnginesZoomShowsNoBorder) {
  // Corrections of a shaky path, fitted by the stabilize pass's own zoom
  // choice: every frame stays covered.
  ClipSpec clip_spec;
  clip_spec.frames = 120;
  clip_spec.tremor = 6.0;
  clip_spec.wander = 1.0;
  clip_spec.turns = 0.5;
  std::vector<PathPoint> path;
  for (const CameraPose &p : camera_path(clip_spec)) path.push_back({p.x, p.y, p.angle});
  std::vector<PathPoint> smoothed;
  std::vector<Correction> corrections;
  ASSERT_TRUE(smooth_path(path.data(), 120, 5, smoothed));
  ASSERT_TRUE(form_corrections(path.data(), smoothed.data(), 120, corrections));
  double crop = 0.0;
  const double zoom = fit_zoom(corrections, 640, 360, 0, &crop);
  ASSERT_LT(zoom, 0.99);
  std::vector<FrameWarp> warps;
  for (const Correction &c : corrections) warps.push_back({c.tx, c.ty, c.angle, zoom});
  Coverage cover = frame_coverage(warps, 640, 360);
  EXPECT_EQ(cover.border_frames, 0) << "worst " << cover.worst_border_px << " px";
  EXPECT_DOUBLE_EQ(cover.kept, zoom);
}

// ---------------------------------------------------- estimate error ---

TEST(EstimateError, AgainstTheTrueMotion) {
  ClipSpec clip_spec;
  clip_spec.frames = 40;
  clip_spec.tremor = 3.0;
  clip_spec.turns = 0.5;
  const std::vector<ClipMotion> truth = clip_motion(clip_spec);
  // The analysis's path: the running sum of what it measured per pair.
  auto path_of = [&](double dx_error, double angle_error) {
    std::vector<PathPoint> path{{0.0, 0.0, 0.0}};
    for (std::size_t k = 1; k < truth.size(); ++k) {
      const PathPoint &last = path.back();
      path.push_back({last.x + truth[k].dx + dx_error, last.y + truth[k].dy, last.angle + truth[k].angle + angle_error});
    }
    return path;
  };
  EstimateError exact = estimate_error(path_of(0.0, 0.0), truth);
  EXPECT_EQ(exact.pairs, 39);
  EXPECT_NEAR(exact.shift_px, 0.0, 1e-9);
  EXPECT_NEAR(exact.angle_deg, 0.0, 1e-9);

  EstimateError off = estimate_error(path_of(0.5, kPi / 1800.0), truth);
  EXPECT_NEAR(off.shift_px, 0.5, 1e-9);
  EXPECT_NEAR(off.angle_deg, 0.1, 1e-9);

  // A cut: the pair across it measures nothing of the camera and is left out.
  std::vector<PathPoint> cut = path_of(0.0, 0.0);
  for (std::size_t k = 20; k < cut.size(); ++k) cut[k].x += 50.0;
  EstimateError across = estimate_error(cut, truth, 20);
  EXPECT_EQ(across.pairs, 38);
  EXPECT_NEAR(across.shift_px, 0.0, 1e-9);
  EXPECT_GT(estimate_error(cut, truth).shift_px, 5.0);
}

}  // namespace
