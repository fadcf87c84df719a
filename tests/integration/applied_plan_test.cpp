// What a stabilization applied, handed back: the optical mode stabilizing
// without an analysis (measuring the path itself), the plan file against
// the warps the pass rendered with, the strength chosen from the measured
// shake, and the plan file written like an output (only on success, never
// over the job's other files).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/options.h"
#include "api/stabilize_request.h"
#include "clipgen/camera_path.h"
#include "formats/settings_file.h"
#include "motion/shakiness.h"
#include "pipeline/stabilize_pass.h"
#include "quality/estimate_error.h"
#include "support/clips.h"
#include "support/pass_runs.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// One line of a plan file.
struct PlanLine {
  PathPoint camera, path;
  double tx, ty, angle, zoom;
};

struct Plan {
  std::string facts;  // the first line
  std::vector<PlanLine> lines;
};

Plan read_plan(const std::string &path) {
  Plan plan;
  std::ifstream in(path);
  std::string header;
  std::getline(in, plan.facts);
  std::getline(in, header);
  EXPECT_EQ(header,
            "frame,camera_x,camera_y,camera_angle,path_x,path_y,path_angle,correction_x,correction_y,"
            "correction_angle,zoom");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field;
    std::vector<double> v;
    while (std::getline(fields, field, ',')) v.push_back(std::stod(field));
    EXPECT_EQ(v.size(), 11u) << line;
    if (v.size() != 11u) break;
    EXPECT_EQ(v[0], static_cast<double>(plan.lines.size()));
    plan.lines.push_back(PlanLine{{v[1], v[2], v[3]}, {v[4], v[5], v[6]}, v[7], v[8], v[9], v[10]});
  }
  return plan;
}

std::vector<PathPoint> camera_of(const Plan &plan) {
  std::vector<PathPoint> camera;
  for (const PlanLine &line : plan.lines) camera.push_back(line.camera);
  return camera;
}

void record_warp(void *context, int, const FrameWarp &warp) {
  static_cast<std::vector<FrameWarp> *>(context)->push_back(warp);
}

// Stabilizes through the pass with `json` as the options, recording the warps.
StabilizeResult stabilize(const std::string &clip, const std::string &output, const std::string &json,
                          std::vector<FrameWarp> *warps) {
  StabilizeOptions options;
  EXPECT_EQ(read_stabilize_options(json.c_str(), &options), OptionsStatus::Ok) << json;
  StabilizeRequest request = stabilize_request(clip.c_str(), output.c_str(), options);
  FrameWarpHook hook{record_warp, warps};
  request.warp_hook = &hook;
  return run_stabilize(request, JobControl{});
}

ClipSpec shaky_spec(int frames, double shake) {
  ClipSpec clip_spec;
  clip_spec.width = 320;
  clip_spec.height = 240;
  clip_spec.frames = frames;
  clip_spec.shake = shake;
  clip_spec.shake_angle = 0.004 * shake;
  clip_spec.step_dx = 0.6;
  clip_spec.bitrate = 4000000;
  return clip_spec;
}

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The optical mode needs no analysis: it measures the path itself, as
// closely as with one, and plans every frame of the input; the default mode
// still needs transforms.
TEST(AppliedPlan, OpticalModeStabilizesWithoutAnAnalysis) {
  const ClipSpec clip_spec = shaky_spec(40, 5.0);
  const std::string clip = make_clip("plan_no_analysis.mp4", clip_spec);
  TempDir dir;
  const char *json = nullptr;
  const std::string plan_path = dir.file("plan.csv");
  const std::string optical = "{\"mode\":\"optical\",\"plan\":\"" + plan_path + "\"}";
  ASSERT_EQ(videostabilizer_stabilize(clip.c_str(), dir.file("out.mp4").c_str(), optical.c_str(), &json), 1)
      << (json ? json : "") << videostabilizer_last_error();
  EXPECT_NE(std::string(json).find("\"frames\":40"), std::string::npos) << json;
  const Plan plan = read_plan(plan_path);
  ASSERT_EQ(plan.lines.size(), 40u);
  EXPECT_EQ(plan.facts.rfind("# mode=optical strength=5 ", 0), 0u) << plan.facts;
  const EstimateError error = estimate_error(camera_of(plan), clip_motion(clip_spec));
  EXPECT_LT(error.shift_px, 0.25);
  EXPECT_LT(error.angle_deg, 0.05);

  ASSERT_EQ(videostabilizer_stabilize(clip.c_str(), dir.file("smooth.mp4").c_str(), "{\"mode\":\"smooth\"}", &json), 0);
  EXPECT_NE(std::string(videostabilizer_last_error()).find("no transforms"), std::string::npos);
}

// The plan file holds, frame by frame, the very correction and zoom the
// warp rendered with, in both modes and with a held horizon.
TEST(AppliedPlan, PlanFileHoldsTheWarpOfEveryFrame) {
  const ClipSpec clip_spec = shaky_spec(30, 5.0);
  const std::string clip = make_clip("plan_warps.mp4", clip_spec);
  TempDir dir;
  const std::string trf = dir.file("path.trf");
  ASSERT_EQ(analyze_into(clip, trf, dir.file("settings.json")).outcome, PassOutcome::Done);
  const struct {
    const char *name;
    std::string members;
  } cases[] = {
      {"smooth", "\"transforms\":\"" + trf + "\",\"strength\":4"},
      {"optical", "\"mode\":\"optical\",\"strength\":6"},
      {"optical", "\"mode\":\"optical\",\"horizon\":\"lock\",\"max_crop\":8"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.members);
    const std::string plan_path = dir.file("plan.csv");
    std::vector<FrameWarp> warps;
    const StabilizeResult result =
        stabilize(clip, dir.file("out.mp4"), "{" + c.members + ",\"plan\":\"" + plan_path + "\"}", &warps);
    ASSERT_EQ(result.outcome, PassOutcome::Done) << result.error.job;
    const Plan plan = read_plan(plan_path);
    EXPECT_EQ(plan.facts.rfind(std::string("# mode=") + c.name, 0), 0u) << plan.facts;
    ASSERT_EQ(plan.lines.size(), warps.size());
    for (std::size_t k = 0; k < warps.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(plan.lines[k].tx, warps[k].tx, 1e-6);
      EXPECT_NEAR(plan.lines[k].ty, warps[k].ty, 1e-6);
      EXPECT_NEAR(plan.lines[k].angle, warps[k].angle, 1e-8);
      EXPECT_NEAR(plan.lines[k].zoom, warps[k].zoom, 1e-8);
    }
  }
}

// "strength":"auto" takes the strength the analysis's rule gives for the
// measured shake: more shake, a stronger smoothing.
TEST(AppliedPlan, AutomaticStrengthFollowsTheMeasuredShake) {
  TempDir dir;
  int strengths[2] = {0, 0};
  const double shakes[2] = {1.0, 12.0};
  for (int i = 0; i < 2; ++i) {
    const ClipSpec clip_spec = shaky_spec(30, shakes[i]);
    const std::string clip = make_clip("plan_auto_" + std::to_string(i) + ".mp4", clip_spec);
    const std::string plan_path = dir.file("plan.csv");
    std::vector<FrameWarp> warps;
    const StabilizeResult result = stabilize(
        clip, dir.file("out.mp4"), "{\"mode\":\"optical\",\"strength\":\"auto\",\"plan\":\"" + plan_path + "\"}",
        &warps);
    ASSERT_EQ(result.outcome, PassOutcome::Done) << result.error.job;
    const Plan plan = read_plan(plan_path);
    strengths[i] = result.strength;
    const int expected = suggested_strength(path_shakiness(camera_of(plan), clip_spec.width, clip_spec.height));
    EXPECT_EQ(result.strength, expected);
    EXPECT_EQ(plan.facts.rfind("# mode=optical strength=" + std::to_string(expected) + " ", 0), 0u) << plan.facts;
  }
  EXPECT_LT(strengths[0], strengths[1]);
}

// The plan is written like an output: a job that fails leaves the file at
// its path as it was, and a plan path naming another of the job's files, or
// a file that may not be replaced, is refused before anything is written.
TEST(AppliedPlan, PlanFileIsReplacedOnlyBySuccess) {
  const std::string clip = make_clip("plan_files.mp4", shaky_spec(12, 3.0));
  TempDir dir;
  const std::string plan_path = dir.file("plan.csv");
  write_file(plan_path, "keep");
  const char *json = nullptr;
  // Fails in its worker: no transforms for the default mode.
  const std::string smooth = "{\"plan\":\"" + plan_path + "\"}";
  EXPECT_EQ(videostabilizer_stabilize(clip.c_str(), dir.file("a.mp4").c_str(), smooth.c_str(), &json), 0);
  EXPECT_EQ(read_text(plan_path), "keep");

  // A plan that cannot be written fails the job before any output stands.
  const std::string nowhere = "{\"mode\":\"optical\",\"plan\":\"" + dir.file("missing/plan.csv") + "\"}";
  EXPECT_EQ(videostabilizer_stabilize(clip.c_str(), dir.file("b.mp4").c_str(), nowhere.c_str(), &json), 0);
  EXPECT_EQ(std::string(videostabilizer_last_error()).rfind("cannot write plan " + dir.file("missing/plan.csv"), 0), 0u)
      << videostabilizer_last_error();

  const std::string output = dir.file("c.mp4");
  const struct {
    std::string plan;
    std::string extra;
    std::string error;
  } refused[] = {
      {clip, "", "plan path is the input"},
      {output, "", "plan path is the output"},
      {dir.path(), "", "plan path is not a regular file"},
      {plan_path, ",\"overwrite\":false", "plan " + plan_path + " exists; nothing replaced"},
      {dir.file(std::string(300, 'p')), "", "plan file name too long"},
  };
  for (const auto &c : refused) {
    const std::string options = "{\"mode\":\"optical\",\"plan\":\"" + c.plan + "\"" + c.extra + "}";
    EXPECT_EQ(videostabilizer_stabilize(clip.c_str(), output.c_str(), options.c_str(), &json), 0) << c.plan;
    EXPECT_EQ(videostabilizer_last_error(), c.error);
  }
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"plan.csv"}));
  EXPECT_EQ(read_text(plan_path), "keep");
}

}  // namespace
