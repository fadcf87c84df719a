// The "optical" stabilization end to end on generated clips: steadier than
// the default mode within no more crop, never a border with the automatic
// crop (every frame's warp checked), a large object before a plain
// background that is not taken for the camera, a cap on the crop that is
// never exceeded, a held horizon, a cut in the middle that splits the path
// without a jump of the picture, black frames that split it too, a
// measuring pass whose two threads give the path of measuring each pair in
// turn, and a default mode whose output does not depend on any of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/stabilize_request.h"
#include "clipgen/camera_path.h"
#include "formats/transforms_file.h"
#include "media/frame_source.h"
#include "motion/camera_choice.h"
#include "motion/smoothing.h"
#include "pipeline/luma_images.h"
#include "pipeline/optical_measure.h"
#include "pipeline/optical_plan.h"
#include "pipeline/stabilize_pass.h"
#include "quality/coverage.h"
#include "quality/estimate_error.h"
#include "quality/residual_shake.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

struct Job {
  int ok = 0;
  std::string report;
  std::string error;
};

Job analyze(const std::string &input) {
  Job j;
  const char *json = nullptr;
  j.ok = videostabilizer_analyze(input.c_str(), nullptr, &json);
  if (json) j.report = json;
  j.error = videostabilizer_last_error();
  return j;
}

Job stabilize(const std::string &input, const std::string &output, const std::string &options) {
  Job j;
  const char *json = nullptr;
  j.ok = videostabilizer_stabilize(input.c_str(), output.c_str(), options.c_str(), &json);
  if (json) j.report = json;
  j.error = videostabilizer_last_error();
  return j;
}

std::string options(const char *mode, int strength, const std::string &trf, const char *crop = "auto") {
  return std::string("{\"mode\":\"") + mode + "\",\"strength\":" + std::to_string(strength) + ",\"crop\":\"" +
         crop + "\",\"sharpen\":false,\"transforms\":\"" + trf + "\"}";
}

std::vector<PathPoint> load_path(const std::string &trf) {
  std::vector<PathPoint> path;
  JobError error;
  EXPECT_TRUE(load_transforms(trf.c_str(), path, &error));
  return path;
}

// The warps of a plan: its corrections at its zoom.
std::vector<FrameWarp> warps_of(const std::vector<Correction> &corrections, double zoom) {
  std::vector<FrameWarp> warps;
  for (const Correction &c : corrections) warps.push_back(FrameWarp{c.tx, c.ty, c.angle, zoom});
  return warps;
}

// The default mode's corrections and zoom for a path.
std::vector<Correction> default_plan(const std::vector<PathPoint> &path, int strength, int w, int h, double *zoom) {
  MovingAveragePlan plan;
  EXPECT_TRUE(plan_moving_average(path, strength, w, h, 0, &plan));
  *zoom = plan.zoom;
  return plan.corrections;
}

// The optical mode's plan for a clip at a strength, with the automatic crop.
OpticalPlan optical_plan(const std::string &clip, const std::vector<PathPoint> &coarse, int strength,
                         const ClipSpec &clip_spec) {
  OpticalPlanRequest request;
  request.input_path = clip.c_str();
  request.coarse = &coarse;
  request.strength = strength;
  request.width = clip_spec.width;
  request.height = clip_spec.height;
  OpticalPlan plan;
  JobError error;
  EXPECT_EQ(plan_optical_corrections(request, JobControl{}, &plan, &error), MeasureStatus::Measured) << error.job;
  return plan;
}

// Stabilizes through the pass itself, to see the warp of every frame it
// renders; `extra` adds members to the options.
struct Rendered {
  StabilizeResult result;
  std::vector<FrameWarp> warps;
};

void record_warp(void *context, int, const FrameWarp &warp) {
  static_cast<std::vector<FrameWarp> *>(context)->push_back(warp);
}

Rendered render(const std::string &clip, const std::string &output, const std::string &trf, const std::string &extra) {
  Rendered r;
  const std::string json = "{\"mode\":\"optical\",\"sharpen\":false,\"transforms\":\"" + trf + "\"" + extra + "}";
  StabilizeOptions options;
  EXPECT_EQ(read_stabilize_options(json.c_str(), &options), OptionsStatus::Ok) << json;
  StabilizeRequest request = stabilize_request(clip.c_str(), output.c_str(), options);
  FrameWarpHook hook{record_warp, &r.warps};
  request.warp_hook = &hook;
  r.result = run_stabilize(request, JobControl{});
  EXPECT_EQ(r.result.outcome, PassOutcome::Done) << r.result.error.job;
  return r;
}

ClipSpec shaky_spec(int frames) {
  ClipSpec clip_spec;
  clip_spec.width = 320;
  clip_spec.height = 240;
  clip_spec.frames = frames;
  clip_spec.shake = 5.0;
  clip_spec.shake_angle = 0.012;
  clip_spec.step_dx = 0.6;
  clip_spec.bitrate = 4000000;
  return clip_spec;
}

// Every decoded picture reduced as the measuring pass reduces it, kept.
class KeepReduced final : public FrameWork {
 public:
  explicit KeepReduced(LumaImages &luma) : luma_(luma) {}
  bool take_frame(const AVFrame *frame, std::int64_t) override {
    if (!luma_.reduce(frame)) return false;
    images.emplace_back(luma_.current(), luma_.current() + static_cast<std::size_t>(luma_.width()) * luma_.height());
    return true;
  }
  std::vector<std::vector<std::uint8_t>> images;

 private:
  LumaImages &luma_;
};

}  // namespace

TEST(OpticalMode, TheMeasuringPassGivesThePathOfMeasuringEachPairInTurn) {
  // The pass reduces each picture on the reading thread while a thread of
  // its own measures the pairs before it, through a few slots used again
  // and again: its path is exactly that of measuring every pair in order,
  // one after another, on the images reduced alike.
  ClipSpec clip_spec = shaky_spec(45);
  clip_spec.object = ClipSpec::ObjectMotion::Wander;  // two motions, told apart from pair to pair
  const std::string clip = make_clip("optical_in_turn.mp4", clip_spec);
  MeasuredPath measured;
  JobError error;
  ASSERT_EQ(measure_camera_path(clip.c_str(), kEveryFrame, JobControl{}, &measured, &error), MeasureStatus::Measured)
      << error.job;

  FrameSource source;
  ASSERT_TRUE(source.open(clip.c_str(), JobControl{}, &error)) << error.job;
  ASSERT_TRUE(source.open_decoder(kRenderDecoderTexts, &error, DecodeDetail::Measuring)) << error.job;
  const int w = clip_spec.width, h = clip_spec.height;
  const MeasureSize size = measurement_size(w, h);
  LumaImages luma;
  ASSERT_EQ(luma.open(w, h, size.width, size.height, SWS_BICUBIC), LumaSetup::Ok);
  KeepReduced kept(luma);
  ASSERT_EQ(source.read(JobControl{}, kept, &error), SourceEnd::Finished);
  ASSERT_EQ(kept.images.size(), 45u);
  CameraChoice choice;
  for (std::size_t k = 1; k < kept.images.size(); ++k) {
    const LumaView prev{kept.images[k - 1].data(), size.width, size.height, size.width};
    const LumaView cur{kept.images[k].data(), size.width, size.height, size.width};
    choice.add(measure_pair(prev, cur, choice.last()));
  }
  MeasuredPath in_turn;
  start_measured_path(in_turn);
  build_measured_path(in_turn, choice.motions(), {}, static_cast<double>(w) / size.width,
                      static_cast<double>(h) / size.height);

  ASSERT_EQ(measured.path.size(), in_turn.path.size());
  for (std::size_t k = 0; k < in_turn.path.size(); ++k) {
    EXPECT_EQ(measured.path[k].x, in_turn.path[k].x) << "frame " << k;
    EXPECT_EQ(measured.path[k].y, in_turn.path[k].y) << "frame " << k;
    EXPECT_EQ(measured.path[k].angle, in_turn.path[k].angle) << "frame " << k;
    EXPECT_EQ(measured.log_zoom[k], in_turn.log_zoom[k]) << "frame " << k;
  }
}

TEST(OpticalMode, SteadierThanTheDefaultWithinItsCrop) {
  const ClipSpec clip_spec = shaky_spec(150);
  const std::string clip = make_clip("optical_shaky150.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::vector<PathPoint> coarse = load_path(json_string(a.report, "transforms_path"));
  const std::vector<CameraPose> poses = camera_path(clip_spec);
  const ShakeFigures input = residual_shake(poses);
  for (int strength : {5, 10}) {
    SCOPED_TRACE(strength);
    double default_zoom = 1.0;
    const auto smooth = default_plan(coarse, strength, clip_spec.width, clip_spec.height, &default_zoom);
    OpticalPlan plan = optical_plan(clip, coarse, strength, clip_spec);
    EXPECT_EQ(plan.failed_pairs, 0);
    const ShakeFigures by_default = residual_shake(output_views(poses, warps_of(smooth, default_zoom)));
    const ShakeFigures optical = residual_shake(output_views(poses, warps_of(plan.corrections, plan.zoom)));
    EXPECT_LT(optical.shift_px, 0.3 * input.shift_px);
    EXPECT_LT(optical.shift_px, 0.7 * by_default.shift_px);
    EXPECT_LT(optical.angle_deg, 0.4 * input.angle_deg);
    EXPECT_LT(optical.angle_deg, 0.6 * by_default.angle_deg);
    // Never more crop than the default mode's, but for a hair of the exact check.
    EXPECT_GE(plan.zoom, default_zoom - 0.005);
  }
}

TEST(OpticalMode, NoBorderWithTheAutomaticCropNorMoreCropThanTheCap) {
  // Every rendered frame's warp is checked: no corner of the output samples
  // outside the source.
  ClipSpec clip_spec = shaky_spec(60);
  clip_spec.shake = 8.0;
  clip_spec.shake_angle = 0.02;
  const std::string clip = make_clip("optical_border.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::string trf = json_string(a.report, "transforms_path");
  TempDir dir;
  for (int strength : {1, 5, 10}) {
    SCOPED_TRACE(strength);
    const Rendered r = render(clip, dir.file("out.mp4"), trf, ",\"strength\":" + std::to_string(strength));
    ASSERT_EQ(r.warps.size(), 60u);
    const Coverage cover = frame_coverage(r.warps, clip_spec.width, clip_spec.height);
    EXPECT_EQ(cover.border_frames, 0) << cover.worst_border_px << " pixels outside";
    EXPECT_LT(cover.kept, 1.0);
  }
  // With "crop":"max" there is no zoom, and the corrections show the fill.
  const Rendered r = render(clip, dir.file("max.mp4"), trf, ",\"strength\":10,\"crop\":\"max\"");
  EXPECT_EQ(r.result.crop_percent, 0.0);
  const Coverage cover = frame_coverage(r.warps, clip_spec.width, clip_spec.height);
  EXPECT_EQ(cover.kept, 1.0);
  EXPECT_GT(cover.border_frames, 0);
  // A cap of 2% on a crop that would take 10% or more: both modes keep 98%
  // of the picture in every frame, and neither shows a border.
  for (const char *mode : {"optical", "smooth"}) {
    SCOPED_TRACE(mode);
    const Rendered capped =
        render(clip, dir.file("capped.mp4"), trf, std::string(",\"mode\":\"") + mode + "\",\"max_crop\":2");
    ASSERT_EQ(capped.warps.size(), 60u);
    EXPECT_LE(capped.result.crop_percent, 2.0);
    EXPECT_GT(capped.result.crop_percent, 1.0);
    const Coverage capped_cover = frame_coverage(capped.warps, clip_spec.width, clip_spec.height);
    EXPECT_GE(capped_cover.kept, 0.98);
    EXPECT_EQ(capped_cover.border_frames, 0) << capped_cover.worst_border_px << " pixels outside";
  }
}

TEST(OpticalMode, ALargeObjectBeforeAPlainBackgroundIsNotTheCamera) {
  // Half the picture, richly textured, held before a background of little
  // texture on a path of its own (drifts, turns, a trip out of the picture
  // and back): most textured blocks are the object's, and the analysis's
  // block matching follows it. The measuring pass follows the background.
  ClipSpec clip_spec;
  clip_spec.width = 320;
  clip_spec.height = 240;
  clip_spec.frames = 60;
  clip_spec.wander = 0.3;
  clip_spec.tremor = 2.0;
  clip_spec.turns = 0.15;
  clip_spec.object = ClipSpec::ObjectMotion::Wander;
  clip_spec.object_size = 0.5;
  clip_spec.background_contrast = 0.25;
  clip_spec.preset = "fast";  // motion below a pixel, as a camera encodes it
  const std::string clip = make_clip("optical_held.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::vector<PathPoint> coarse = load_path(json_string(a.report, "transforms_path"));
  MeasuredPath measured;
  JobError error;
  ASSERT_EQ(measure_camera_path(clip.c_str(), static_cast<int>(coarse.size()), JobControl{}, &measured, &error),
            MeasureStatus::Measured)
      << error.job;
  EXPECT_EQ(measured.failed_pairs, 0);
  const std::vector<ClipMotion> truth = clip_motion(clip_spec);
  const EstimateError by_analysis = estimate_error(coarse, truth), optical = estimate_error(measured.path, truth);
  EXPECT_LT(optical.shift_px, 0.25);
  EXPECT_LT(optical.angle_deg, 0.06);
  EXPECT_GT(by_analysis.shift_px, 4.0 * optical.shift_px);
}

TEST(OpticalMode, AHeldHorizonKeepsTheOutputsRollConstant) {
  // Turns of about a degree: with the horizon held, every output frame
  // shows the scene at the same roll (the turn removed, not smoothed).
  ClipSpec clip_spec = shaky_spec(60);
  clip_spec.shake = 2.0;
  clip_spec.turns = 0.8;
  const std::string clip = make_clip("optical_horizon.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  TempDir dir;
  const Rendered r =
      render(clip, dir.file("out.mp4"), json_string(a.report, "transforms_path"), ",\"horizon\":\"lock\"");
  ASSERT_EQ(r.warps.size(), 60u);
  const std::vector<CameraPose> views = output_views(camera_path(clip_spec), r.warps);
  double mean = 0.0;
  for (const CameraPose &v : views) mean += v.angle;
  mean /= static_cast<double>(views.size());
  double largest = 0.0;
  for (const CameraPose &v : views) largest = std::max(largest, std::fabs(v.angle - mean));
  EXPECT_LT(largest * 180.0 / 3.141592653589793, 0.05);
  EXPECT_GT(residual_shake(camera_path(clip_spec)).angle_deg, 0.3);
  EXPECT_EQ(frame_coverage(r.warps, clip_spec.width, clip_spec.height).border_frames, 0);
}

TEST(OpticalMode, ACutInTheMiddleSplitsThePathWithoutAJump) {
  ClipSpec clip_spec = shaky_spec(80);
  clip_spec.step_dx = 0.0;  // a hand-held camera that does not pan
  clip_spec.cut_frame = 40;
  const std::string clip = make_clip("optical_cut.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::string trf = json_string(a.report, "transforms_path");
  const std::vector<PathPoint> coarse = load_path(trf);
  // The pair across the cut has no motion of its own: the path splits there,
  // and the frame after the cut keeps the correction of the one before it
  // (turned only by the small turn the camera is taken to go on with across
  // the cut: a tenth of a pixel at most).
  const OpticalPlan plan = optical_plan(clip, coarse, 8, clip_spec);
  EXPECT_EQ(plan.failed_pairs, 1);
  ASSERT_EQ(plan.corrections.size(), 80u);
  EXPECT_NEAR(plan.corrections[40].tx, plan.corrections[39].tx, 0.1);
  EXPECT_NEAR(plan.corrections[40].ty, plan.corrections[39].ty, 0.1);
  EXPECT_NEAR(plan.corrections[40].angle, plan.corrections[39].angle, 1e-9);

  // End to end: every frame rendered, none with a border, and the shake
  // taken out on both sides of the cut.
  TempDir dir;
  const Rendered r = render(clip, dir.file("out.mp4"), trf, ",\"strength\":8");
  ASSERT_EQ(r.warps.size(), 80u);
  EXPECT_EQ(frame_coverage(r.warps, clip_spec.width, clip_spec.height).border_frames, 0);
  const std::vector<CameraPose> poses = camera_path(clip_spec);
  const std::vector<CameraPose> views = output_views(poses, r.warps);
  for (int part = 0; part < 2; ++part) {
    // Each shot on its own (the camera's step across the cut is not seen,
    // nor measured).
    const auto shot = views.begin() + part * 40, shot_pose = poses.begin() + part * 40;
    const ShakeFigures out = residual_shake(std::vector<CameraPose>(shot, shot + 40));
    const ShakeFigures in = residual_shake(std::vector<CameraPose>(shot_pose, shot_pose + 40));
    EXPECT_LT(out.shift_px, 0.5 * in.shift_px) << (part == 0 ? "before the cut" : "after it");
  }
  EXPECT_LT(residual_shake(views).angle_deg, 0.6 * residual_shake(poses).angle_deg);
}

TEST(OpticalMode, BlackFramesSplitThePathAndTheJobGoesOn) {
  ClipSpec clip_spec = shaky_spec(40);
  clip_spec.black_frames = 4;
  const std::string clip = make_clip("optical_black.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  TempDir dir;
  Job o = stabilize(clip, dir.file("out.mp4"), options("optical", 6, json_string(a.report, "transforms_path")));
  ASSERT_EQ(o.ok, 1) << o.error;
  EXPECT_EQ(json_number(o.report, "frames"), 40.0);
}

TEST(OpticalMode, NeedsTheTransformsOfAnAnalysis) {
  const std::string clip = make_clip("optical_shaky90.mp4", shaky_spec(90));
  TempDir dir;
  Job o = stabilize(clip, dir.file("out.mp4"), options("optical", 5, dir.file("missing.trf")));
  EXPECT_EQ(o.ok, 0);
  EXPECT_EQ(o.error, "no transforms \xE2\x80\x94 run analyze first");
  EXPECT_FALSE(file_exists(dir.file("out.mp4")));
}

TEST(OpticalMode, DefaultModeOutputDoesNotDependOnIt) {
  const std::string clip = make_clip("optical_shaky90.mp4", shaky_spec(90));
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::string trf = json_string(a.report, "transforms_path");
  TempDir dir;
  const std::string plain = dir.file("plain.mp4"), smooth = dir.file("smooth.mp4"), optical = dir.file("optical.mp4");
  ASSERT_EQ(stabilize(clip, plain, "{\"sharpen\":false,\"transforms\":\"" + trf + "\"}").ok, 1);
  ASSERT_EQ(stabilize(clip, smooth, options("smooth", 5, trf)).ok, 1);
  ASSERT_EQ(stabilize(clip, optical, options("optical", 5, trf)).ok, 1);
  // The new options at values that ask nothing of the default mode (the
  // horizon free, the crop capped at the 40% it never exceeds) leave its
  // bytes alone.
  const std::string unasked = dir.file("unasked.mp4");
  const std::string unasked_options = options("smooth", 5, trf);
  ASSERT_EQ(stabilize(clip, unasked,
                      unasked_options.substr(0, unasked_options.size() - 1) + ",\"horizon\":\"free\",\"max_crop\":40}")
                .ok,
            1);
  // Compared as booleans: a failure should not print megabytes.
  EXPECT_TRUE(read_file(plain) == read_file(smooth));
  EXPECT_TRUE(read_file(plain) == read_file(unasked));
  EXPECT_FALSE(read_file(plain) == read_file(optical));
}
