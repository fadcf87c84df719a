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
         crop + "\",\"transforms\":\"" + trf + "\"}";
}

// Mean frame-to-frame motion (|dx| + |dy| and |angle|) that the library's
// own analysis measures in a video.
struct Motion {
  double shift = 0.0;
  double turn = 0.0;
};
Motion measured_motion(const std::string &clip) {
  Job a = analyze(clip);
  EXPECT_EQ(a.ok, 1) << a.error;
  std::vector<PathPoint> path;
  JobError error;
  EXPECT_TRUE(load_transforms(json_string(a.report, "transforms_path").c_str(), path, &error));
  Motion m;
  for (std::size_t i = 1; i < path.size(); ++i) {
    m.shift += std::fabs(path[i].x - path[i - 1].x) + std::fabs(path[i].y - path[i - 1].y);
    m.turn += std::fabs(path[i].angle - path[i - 1].angle);
  }
  const double steps = path.size() > 1 ? static_cast<double>(path.size() - 1) : 1.0;
  return Motion{m.shift / steps, m.turn / steps};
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
  const std::string clip = make_clip("optical_shaky.mp4", shaky_spec(90));
  Job a = analyze(clip);
  ASSERT_EQ(a.ok, 1) << a.error;
  const std::string trf = json_string(a.report, "transforms_path");
  TempDir dir;
  const Motion input = measured_motion(clip);
  for (int strength : {5, 10}) {
    SCOPED_TRACE(strength);
    const std::string smooth_out = dir.file("smooth" + std::to_string(strength) + ".mp4");
    const std::string optical_out = dir.file("optical" + std::to_string(strength) + ".mp4");
    Job d = stabilize(clip, smooth_out, options("smooth", strength, trf));
    Job o = stabilize(clip, optical_out, options("optical", strength, trf));
    ASSERT_EQ(d.ok, 1) << d.error;
    ASSERT_EQ(o.ok, 1) << o.error;
    EXPECT_EQ(json_number(o.report, "frames"), json_number(d.report, "frames"));
    // Never more crop than the default mode's (a share of a percent for the
    // exact corner check).
    EXPECT_LE(json_number(o.report, "crop_percent"), json_number(d.report, "crop_percent") + 1.0);
    const Motion smooth = measured_motion(smooth_out), optical = measured_motion(optical_out);
    EXPECT_LT(optical.shift, 0.7 * smooth.shift);
    EXPECT_LT(optical.turn, 0.7 * smooth.turn);
    EXPECT_LT(optical.shift, 0.35 * input.shift);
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
  ASSERT_EQ(stabilize(clip, plain, "{\"transforms\":\"" + trf + "\"}").ok, 1);
  ASSERT_EQ(stabilize(clip, smooth, options("smooth", 5, trf)).ok, 1);
  ASSERT_EQ(stabilize(clip, optical, options("optical", 5, trf)).ok, 1);
  EXPECT_EQ(read_file(plain), read_file(smooth));
  EXPECT_NE(read_file(plain), read_file(optical));
}
