// The stabilize pass's warp hook: every rendered frame reports the warp it
// was rendered with, and together with the true camera of a generated clip
// it gives the shake that is left, with known answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/options.h"
#include "api/stabilize_request.h"
#include "clipgen/camera_path.h"
#include "formats/transforms_file.h"
#include "motion/smoothing.h"
#include "pipeline/stabilize_pass.h"
#include "quality/residual_shake.h"
#include "support/clips.h"
#include "support/test_support.h"

namespace {

struct Recorded {
  std::vector<int> frames;
  std::vector<FrameWarp> warps;
};

void record(void *context, int frame, const FrameWarp &warp) {
  auto *recorded = static_cast<Recorded *>(context);
  recorded->frames.push_back(frame);
  recorded->warps.push_back(warp);
}

// Stabilizes `clip` from the transforms file `trf` with the options
// `extra` (members to add to the options object), recording the warps.
StabilizeResult stabilize(const std::string &clip, const std::string &output, const std::string &trf,
                          const std::string &extra, Recorded *recorded) {
  const std::string json = "{\"transforms\":\"" + trf + "\"" + extra + "}";
  StabilizeOptions options;
  EXPECT_EQ(read_stabilize_options(json.c_str(), &options), OptionsStatus::Ok) << json;
  StabilizeRequest request = stabilize_request(clip.c_str(), output.c_str(), options);
  FrameWarpHook hook{record, recorded};
  request.warp_hook = &hook;
  StabilizeResult result = run_stabilize(request, JobControl{});
  EXPECT_EQ(result.outcome, PassOutcome::Done) << result.error.job << " / " << result.error.process;
  return result;
}

void write_path(const std::string &trf, const std::vector<PathPoint> &path, const ClipSpec &clip_spec) {
  ASSERT_TRUE(write_transforms_file(trf.c_str(), path.data(), static_cast<int>(path.size()), clip_spec.width,
                                    clip_spec.height, 30.0, CreateMode::Replace));
}

// The analysis's path of a perfect estimate: the running sum of the true motion.
std::vector<PathPoint> true_path(const ClipSpec &clip_spec) {
  std::vector<PathPoint> path;
  PathPoint sum{0.0, 0.0, 0.0};
  for (const ClipMotion &m : clip_motion(clip_spec)) {
    sum = {sum.x + m.dx, sum.y + m.dy, sum.angle + m.angle};
    path.push_back(sum);
  }
  return path;
}

TEST(WarpHook, EveryFrameReportsTheCorrectionAndZoomItWasRenderedWith) {
  TempDir dir;
  ClipSpec clip_spec = small_clip(24);
  clip_spec.tremor = 2.0;
  clip_spec.turns = 0.3;
  const std::string clip = make_clip("hook_shaky.mp4", clip_spec);
  const std::string trf = dir.file("path.trf");
  write_path(trf, true_path(clip_spec), clip_spec);

  // What the pass plans from that file at strength 3.
  std::vector<PathPoint> path, smoothed;
  std::vector<Correction> planned;
  JobError error;
  ASSERT_TRUE(load_transforms(trf.c_str(), path, &error));
  ASSERT_TRUE(smooth_path(path.data(), 24, 3, smoothed));
  ASSERT_TRUE(form_corrections(path.data(), smoothed.data(), 24, planned));
  double crop = 0.0;
  const double zoom = fit_zoom(planned, clip_spec.width, clip_spec.height, 0, &crop);
  ASSERT_LT(zoom, 1.0);

  Recorded recorded;
  StabilizeResult result = stabilize(clip, dir.file("out.mp4"), trf, ",\"strength\":3", &recorded);
  ASSERT_EQ(recorded.frames.size(), 24u);
  EXPECT_DOUBLE_EQ(result.crop_percent, crop);
  for (int k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(recorded.frames[k], k);
    EXPECT_EQ(recorded.warps[k].tx, planned[k].tx);
    EXPECT_EQ(recorded.warps[k].ty, planned[k].ty);
    EXPECT_EQ(recorded.warps[k].angle, planned[k].angle);
    EXPECT_EQ(recorded.warps[k].zoom, zoom);
  }

  // No crop: the same corrections as measured, at zoom 1.
  Recorded full;
  stabilize(clip, dir.file("full.mp4"), trf, ",\"strength\":3,\"crop\":\"max\"", &full);
  ASSERT_EQ(full.warps.size(), 24u);
  ASSERT_TRUE(form_corrections(path.data(), smoothed.data(), 24, planned));
  for (int k = 0; k < 24; ++k) {
    EXPECT_EQ(full.warps[k].zoom, 1.0);
    EXPECT_EQ(full.warps[k].tx, planned[k].tx) << k;
  }
}

TEST(WarpHook, FramesBeyondThePathAreReportedWithTheLastRow) {
  // A path of 3 rows and a video of 5 frames: rows 0, 1, 2, 2, 2.
  TempDir dir;
  ClipSpec clip_spec = small_clip(5);
  const std::string clip = make_clip("hook_five.mp4", clip_spec);
  const std::string trf = dir.file("short.trf");
  write_path(trf, {{0.0, 0.0, 0.0}, {4.0, 0.0, 0.0}, {-4.0, 2.0, 0.0}}, clip_spec);
  Recorded recorded;
  stabilize(clip, dir.file("out.mp4"), trf, ",\"crop\":\"max\",\"strength\":0", &recorded);
  ASSERT_EQ(recorded.frames, (std::vector<int>{0, 1, 2, 3, 4}));
  // Strength 0 averages 2 rows at the ends and 3 in the middle: the
  // corrections are 0 - 2, 4 - 0 and -4 - 0.
  EXPECT_EQ(recorded.warps[0].tx, -2.0);
  EXPECT_EQ(recorded.warps[1].tx, 4.0);
  for (int k = 2; k < 5; ++k) EXPECT_EQ(recorded.warps[k].tx, -4.0) << k;
}

TEST(WarpHook, ResidualShakeOfKnownCorrections) {
  // A camera shaken by a pure shift, 17 frames, analysed perfectly: at
  // strength 10 every frame's window holds the whole path, so the smoothed
  // path is one point and the correction undoes the shake exactly (the
  // transforms file keeps four decimals). A path of zeros corrects nothing:
  // the residual is the input's own.
  TempDir dir;
  ClipSpec clip_spec = small_clip(17);
  clip_spec.tremor = 3.0;
  clip_spec.wander = 0.5;
  const std::string clip = make_clip("hook_shifted.mp4", clip_spec);
  const std::vector<CameraPose> camera = camera_path(clip_spec);
  const ShakeFigures input = residual_shake(camera);
  ASSERT_GT(input.shift_px, 1.0);
  ASSERT_EQ(input.angle_deg, 0.0);

  const std::string trf = dir.file("true.trf");
  write_path(trf, true_path(clip_spec), clip_spec);
  Recorded undone;
  stabilize(clip, dir.file("undone.mp4"), trf, ",\"strength\":10", &undone);
  ASSERT_EQ(undone.warps.size(), camera.size());
  EXPECT_LT(undone.warps[0].zoom, 1.0);
  EXPECT_LT(residual_shake(output_views(camera, undone.warps)).shift_px, 1e-3);

  write_path(trf, std::vector<PathPoint>(17, PathPoint{0.0, 0.0, 0.0}), clip_spec);
  Recorded none;
  stabilize(clip, dir.file("none.mp4"), trf, ",\"strength\":10", &none);
  ASSERT_EQ(none.warps.size(), camera.size());
  ShakeFigures left = residual_shake(output_views(camera, none.warps));
  EXPECT_NEAR(left.shift_px, input.shift_px, 1e-9);
  EXPECT_EQ(left.angle_deg, 0.0);
}

}  // namespace
