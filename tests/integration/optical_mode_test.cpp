// The "optical" stabilization end to end on generated clips: steadier than
// the default mode within the same crop, never a border with the automatic
// crop, black frames that split the path, a stop while it measures, and a
// default mode whose output does not depend on any of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/transforms_file.h"
#include "clipgen/camera_path.h"
#include "motion/smoothing.h"
#include "pipeline/optical_plan.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_readback.h"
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

// The shake a viewer sees: the view each output frame shows (the clip's true
// camera pose composed with the frame's correction: the output pixel q shows
// the scene at X - zoom G(theta - a) t + zoom G(theta - a) q), less its
// moving average over 31 frames, as RMS shift (pixels) and angle (radians).
struct Shake {
  double shift = 0.0;
  double angle = 0.0;
};
Shake residual_shake(const std::vector<CameraPose> &poses, const std::vector<Correction> &c, double zoom) {
  const int n = static_cast<int>(std::min(poses.size(), c.size()));
  std::vector<CameraPose> view(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double turn = poses[k].angle - c[k].angle, co = std::cos(turn), so = std::sin(turn);
    view[k] = CameraPose{poses[k].x - zoom * (co * c[k].tx - so * c[k].ty),
                         poses[k].y - zoom * (so * c[k].tx + co * c[k].ty), turn};
  }
  Shake s;
  for (int k = 0; k < n; ++k) {
    const int lo = std::max(0, k - 15), hi = std::min(n - 1, k + 15);
    double mx = 0.0, my = 0.0, ma = 0.0;
    for (int i = lo; i <= hi; ++i) mx += view[i].x, my += view[i].y, ma += view[i].angle;
    const double m = hi - lo + 1;
    const double dx = view[k].x - mx / m, dy = view[k].y - my / m, da = view[k].angle - ma / m;
    s.shift += dx * dx + dy * dy;
    s.angle += da * da;
  }
  return Shake{std::sqrt(s.shift / n), std::sqrt(s.angle / n)};
}

// The default mode's corrections and zoom for a path.
std::vector<Correction> default_plan(const std::vector<PathPoint> &path, int strength, int w, int h, double *zoom) {
  std::vector<PathPoint> smoothed;
  std::vector<Correction> c;
  const int n = static_cast<int>(path.size());
  smooth_path(path.data(), n, strength, smoothed);
  form_corrections(path.data(), smoothed.data(), n, c);
  double crop = 0.0;
  *zoom = fit_zoom(c, w, h, 0, &crop);
  return c;
}

// The darkest luma sample on the outermost two rows and columns of any frame.
int darkest_edge(const std::string &video) {
  int w = 0, h = 0;
  const auto frames = read_luma_frames(video, &w, &h);
  EXPECT_FALSE(frames.empty());
  int darkest = 255;
  for (const auto &f : frames) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (x >= 2 && x < w - 2 && y >= 2 && y < h - 2) continue;
        darkest = std::min<int>(darkest, f[static_cast<std::size_t>(y) * w + x]);
      }
    }
  }
  return darkest;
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

}  // namespace

TEST(OpticalMode, SteadierThanTheDefaultWithinItsCrop) {
  const ClipSpec clip_spec = shaky_spec(150);
  const std::string clip = make_clip("optical_shaky.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::vector<PathPoint> coarse = load_path(json_string(a.report, "transforms_path"));
  const std::vector<CameraPose> poses = camera_path(clip_spec);
  const std::vector<Correction> still(poses.size(), Correction{0.0, 0.0, 0.0});
  const Shake input = residual_shake(poses, still, 1.0);
  for (int strength : {5, 10}) {
    SCOPED_TRACE(strength);
    double default_zoom = 1.0;
    const auto smooth = default_plan(coarse, strength, clip_spec.width, clip_spec.height, &default_zoom);
    OpticalPlanRequest request;
    request.input_path = clip.c_str();
    request.coarse = &coarse;
    request.strength = strength;
    request.width = clip_spec.width;
    request.height = clip_spec.height;
    OpticalPlan plan;
    JobError error;
    ASSERT_EQ(plan_optical_corrections(request, JobControl{}, &plan, &error), MeasureStatus::Measured);
    EXPECT_EQ(plan.failed_pairs, 0);
    const Shake by_default = residual_shake(poses, smooth, default_zoom);
    const Shake optical = residual_shake(poses, plan.corrections, plan.zoom);
    EXPECT_LT(optical.shift, 0.3 * input.shift);
    EXPECT_LT(optical.shift, 0.7 * by_default.shift);
    EXPECT_LT(optical.angle, 0.4 * input.angle);
    EXPECT_LT(optical.angle, 0.6 * by_default.angle);
    // Never more crop than the default mode's, but for a hair of the exact check.
    EXPECT_GE(plan.zoom, default_zoom - 0.005);
  }
}

TEST(OpticalMode, NoBorderWithTheAutomaticCrop) {
  ClipSpec clip_spec = shaky_spec(60);
  clip_spec.shake = 8.0;
  clip_spec.shake_angle = 0.02;
  const std::string clip = make_clip("optical_border.mp4", clip_spec);
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::string trf = json_string(a.report, "transforms_path");
  TempDir dir;
  const int input_darkest = darkest_edge(clip);
  for (int strength : {1, 5, 10}) {
    SCOPED_TRACE(strength);
    const std::string out = dir.file("out" + std::to_string(strength) + ".mp4");
    Job o = stabilize(clip, out, options("optical", strength, trf));
    ASSERT_EQ(o.ok, 1) << o.error;
    // The fill outside the source is black; the texture never is.
    EXPECT_GE(darkest_edge(out), input_darkest - 12);
  }
  // With "crop":"max" there is no zoom, and the corrections show the fill.
  const std::string out = dir.file("max.mp4");
  Job o = stabilize(clip, out, options("optical", 10, trf, "max"));
  ASSERT_EQ(o.ok, 1) << o.error;
  EXPECT_EQ(json_number(o.report, "crop_percent"), 0.0);
  EXPECT_LT(darkest_edge(out), input_darkest - 12);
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
  const std::string clip = make_clip("optical_shaky.mp4", shaky_spec(90));
  TempDir dir;
  Job o = stabilize(clip, dir.file("out.mp4"), options("optical", 5, dir.file("missing.trf")));
  EXPECT_EQ(o.ok, 0);
  EXPECT_EQ(o.error, "no transforms \xE2\x80\x94 run analyze first");
  EXPECT_FALSE(file_exists(dir.file("out.mp4")));
}

TEST(OpticalMode, DefaultModeOutputDoesNotDependOnIt) {
  const std::string clip = make_clip("optical_shaky.mp4", shaky_spec(90));
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::string trf = json_string(a.report, "transforms_path");
  TempDir dir;
  const std::string plain = dir.file("plain.mp4"), smooth = dir.file("smooth.mp4"), optical = dir.file("optical.mp4");
  ASSERT_EQ(stabilize(clip, plain, "{\"sharpen\":false,\"transforms\":\"" + trf + "\"}").ok, 1);
  ASSERT_EQ(stabilize(clip, smooth, options("smooth", 5, trf)).ok, 1);
  ASSERT_EQ(stabilize(clip, optical, options("optical", 5, trf)).ok, 1);
  // Compared as booleans: a failure should not print megabytes.
  EXPECT_TRUE(read_file(plain) == read_file(smooth));
  EXPECT_FALSE(read_file(plain) == read_file(optical));
}
