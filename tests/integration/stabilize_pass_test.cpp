// The stabilize pass end to end: analysis then stabilization of generated
// clips and the real sample film, the transforms sources, the containers, the
// timing of the output, and the ways a stabilization ends without success.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "api/session_table.h"
#include "formats/transforms_file.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_readback.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// The exact text a stabilization gives as its error when it finds no usable transforms. Results
// and blocking calls are compared to it byte for byte.
const std::string kNoTransforms = "no transforms \xE2\x80\x94 run analyze first";

// Holds the outcome of one blocking call. ok is the library's return value, 1 on success. report
// is the JSON the call handed back, if any. error is the process-wide last-error text, read right
// after the call whether it succeeded or not.
struct Job {
  int ok = 0;
  std::string report;
  std::string error;
};

// Runs the analysis pass alone. Its report supplies transforms_path and settings_path, which the
// tests below feed back as options.
Job analyze(const std::string &input) {
  Job j;
  const char *json = nullptr;
  j.ok = videostabilizer_analyze(input.c_str(), nullptr, &json);
  if (json) j.report = json;
  j.error = videostabilizer_last_error();
  return j;
}

// options is a JSON object as text; nullptr means the library's defaults. With no transforms
// option, the transforms come from an earlier analysis of the same input.
Job stabilize(const std::string &input, const std::string &output, const char *options = nullptr) {
  Job j;
  const char *json = nullptr;
  j.ok = videostabilizer_stabilize(input.c_str(), output.c_str(), options, &json);
  if (json) j.report = json;
  j.error = videostabilizer_last_error();
  return j;
}

// Polls every 2 ms until the session leaves SESSION_RUNNING, then returns the state it settled in.
// The tests expect SESSION_DONE, SESSION_FAILED or SESSION_CANCELLED. There is no timeout.
int run_to_end(int id) {
  int state;
  while ((state = videostabilizer_status(id)) == SESSION_RUNNING) usleep(2000);
  return state;
}

// Mean of |dx| + |dy| per frame step of a clip, as the library's own analysis
// measures it.
double measured_motion(const std::string &clip) {
  // Analyzing the clip also registers its transforms, so a stabilize call made after this can use
  // them without options. A failed analysis is recorded by EXPECT but not stopped here.
  Job a = analyze(clip);
  EXPECT_EQ(a.ok, 1) << a.error;
  std::vector<PathPoint> path;
  JobError error;
  EXPECT_TRUE(load_transforms(json_string(a.report, "transforms_path").c_str(), path, &error));
  double sum = 0.0;
  // Sums the motion between neighbouring path points. For x = 0, 2, 1 and y = 0, 0, 1, the steps
  // cost 2 + 0 and 1 + 1, so the mean is 4 / 2 = 2. A path of fewer than two points gives 0.
  for (std::size_t i = 1; i < path.size(); ++i) {
    sum += std::fabs(path[i].x - path[i - 1].x) + std::fabs(path[i].y - path[i - 1].y);
  }
  return path.size() > 1 ? sum / static_cast<double>(path.size() - 1) : 0.0;
}

}  // namespace

// Uses the same measure on input and output: the output is analyzed afresh. The stabilized output
// must keep at most 30% of the input's per-frame motion.
TEST(StabilizePass, ShakenClipComesOutSteady) {
  ClipSpec clip_spec;
  clip_spec.width = 320;
  clip_spec.height = 240;
  clip_spec.frames = 60;
  clip_spec.shake = 6.4;  // translation steps of about 2% of the width
  clip_spec.shake_angle = 0.017;
  std::string clip = make_clip("shaky.mp4", clip_spec);
  TempDir dir;
  std::string out = dir.file("steady.mp4");
  // This must come before stabilize. Besides measuring, it performs the analysis that the
  // option-less stabilize call relies on.
  double before = measured_motion(clip);
  Job s = stabilize(clip, out);
  ASSERT_EQ(s.ok, 1) << s.error;
  EXPECT_EQ(json_string(s.report, "output"), out);
  EXPECT_EQ(json_number(s.report, "frames"), 60.0);
  // Shaken frames need cropping to hide moving edges, so the report must show a crop above zero.
  EXPECT_GT(json_number(s.report, "crop_percent"), 0.0);
  double after = measured_motion(out);
  std::printf("mean |dx|+|dy| per frame: input %.3f, stabilized %.3f (%.0f%%)\n", before, after,
              100.0 * after / before);
  EXPECT_LE(after, 0.3 * before) << "before " << before << " after " << after;
}

// A clip with no shake, cropped with "max" and not sharpened, must come out with no crop. It must
// also stay within 40 dB luma PSNR of its input, frame for frame.
TEST(StabilizePass, StillClipWithFullFrameKeepsItsPixels) {
  ClipSpec clip_spec;
  clip_spec.width = 320;
  clip_spec.height = 240;
  clip_spec.frames = 20;
  clip_spec.video_codec = "h264-nob";
  std::string clip = make_clip("still.mp4", clip_spec);
  TempDir dir;
  std::string out = dir.file("same.mp4");
  ASSERT_EQ(analyze(clip).ok, 1);
  Job s = stabilize(clip, out, "{\"crop\":\"max\",\"sharpen\":false}");
  ASSERT_EQ(s.ok, 1) << s.error;
  EXPECT_EQ(json_number(s.report, "crop_percent"), 0.0);
  int w = 0, h = 0, w2 = 0, h2 = 0;
  auto in_frames = read_luma_frames(clip, &w, &h);
  auto out_frames = read_luma_frames(out, &w2, &h2);
  ASSERT_EQ(out_frames.size(), in_frames.size());
  EXPECT_EQ(w2, w);
  EXPECT_GT(luma_psnr(in_frames, out_frames), 40.0);
}

// The B-frame input checks that frames held back by the decoder are still written out. Every
// accepted name must read back as h264 at the input's width with all 24 frames. This includes an
// upper-case extension and a name with none.
TEST(StabilizePass, EveryContainerReadsBackWithEveryFrame) {
  ClipSpec clip_spec;
  clip_spec.width = 160;
  clip_spec.height = 120;
  clip_spec.frames = 24;
  clip_spec.video_codec = "h264";  // B-frames: the decoder holds frames back
  clip_spec.shake = 3.0;
  std::string clip = make_clip("containers.mp4", clip_spec);
  ASSERT_EQ(analyze(clip).ok, 1);
  TempDir dir;
  for (const char *name : {"o.mp4", "o.m4v", "o.mov", "o.MKV", "o.avi", "o.ts", "noext"}) {
    std::string out = dir.file(name);
    Job s = stabilize(clip, out);
    ASSERT_EQ(s.ok, 1) << name << ": " << s.error;
    VideoReadback rb = read_video(out);
    EXPECT_EQ(rb.frames, 24) << name;
    EXPECT_EQ(rb.decode_errors, 0) << name;
    EXPECT_EQ(rb.codec, "h264") << name;
    EXPECT_EQ(rb.width, 160) << name;
  }
  // webm is refused before any output is written: the exact message, and no file left behind.
  std::string webm = dir.file("o.webm");
  Job w = stabilize(clip, webm);
  EXPECT_EQ(w.ok, 0);
  EXPECT_EQ(w.error, "output format webm cannot hold h264 video");
  EXPECT_FALSE(file_exists(webm));
}

// Covers fractional rates and a variable-rate clip. Each output frame must sit within 2 ms of its
// input time, measured from the first frame. The overall length must agree within one frame.
TEST(StabilizePass, OutputKeepsTheInputTiming) {
  struct Case {
    const char *name;
    int num, den;
    bool vfr;
  } cases[] = {{"rate12_5.mkv", 25, 2, false}, {"ntsc.mp4", 30000, 1001, false}, {"vfr.mkv", 30, 1, true}};
  TempDir dir;
  for (const Case &c : cases) {
    ClipSpec clip_spec;
    clip_spec.width = 160;
    clip_spec.height = 120;
    clip_spec.frames = 30;
    clip_spec.fps_num = c.num;
    clip_spec.fps_den = c.den;
    clip_spec.vfr = c.vfr;
    clip_spec.video_codec = "h264-nob";
    clip_spec.shake = 2.0;
    std::string clip = make_clip(c.name, clip_spec);
    ASSERT_EQ(analyze(clip).ok, 1) << c.name;
    std::string out = dir.file(std::string("out_") + c.name);
    Job s = stabilize(clip, out);
    ASSERT_EQ(s.ok, 1) << c.name << ": " << s.error;
    VideoReadback in = read_video(clip), res = read_video(out);
    ASSERT_EQ(res.frames, in.frames) << c.name;
    // One frame's length in seconds. 25/2 gives 0.08 s, and 30000/1001 gives about 0.0334 s.
    double frame = static_cast<double>(c.den) / c.num;
    for (std::size_t i = 0; i < in.times.size(); ++i) {
      EXPECT_NEAR(res.times[i] - res.times[0], in.times[i] - in.times[0], 0.002) << c.name << " frame " << i;
    }
    double in_len = in.times.back() - in.times.front(), out_len = res.times.back() - res.times.front();
    EXPECT_NEAR(out_len, in_len, frame) << c.name;
  }
}

TEST(StabilizePass, PicturesOfOtherFormatsAreConverted) {
  const char *formats[][3] = {{"yuv444.mkv", "h264-nob", "yuv444p"}, {"rgb.mkv", "libx264rgb", "rgb24"}};
  TempDir dir;
  for (auto &f : formats) {
    // A pixel format whose encoder this build lacks is skipped rather than failed.
    if (video_encoder_name(f[1], f[2]).empty()) continue;
    ClipSpec clip_spec;
    clip_spec.width = 160;
    clip_spec.height = 120;
    clip_spec.frames = 8;
    clip_spec.video_codec = f[1];
    clip_spec.pix_fmt = f[2];
    clip_spec.shake = 2.0;
    std::string clip = make_clip(f[0], clip_spec);
    ASSERT_EQ(analyze(clip).ok, 1) << f[0];
    Job s = stabilize(clip, dir.file(std::string("out_") + f[0]));
    EXPECT_EQ(s.ok, 1) << f[0] << ": " << s.error;
    EXPECT_EQ(read_video(dir.file(std::string("out_") + f[0])).frames, 8) << f[0];
  }
}

// Covers an odd width and a width under 64. Each must be refused with the exact message, both by
// the blocking call and by a started session.
TEST(StabilizePass, SizesItCannotRender) {
  struct Case {
    const char *name;
    int w, h;
    const char *codec, *pix;
    const char *message;
  } cases[] = {{"odd.mkv", 65, 64, "ffv1", "yuv444p", "unsupported video 65x64 (need even, >=64)"},
               {"narrow.mkv", 62, 100, "h264-nob", "yuv420p", "unsupported video 62x100 (need even, >=64)"}};
  TempDir dir;
  for (const Case &c : cases) {
    ClipSpec clip_spec;
    clip_spec.width = c.w;
    clip_spec.height = c.h;
    clip_spec.frames = 3;
    clip_spec.video_codec = c.codec;
    clip_spec.pix_fmt = c.pix;
    std::string clip = make_clip(c.name, clip_spec);
    Job s = stabilize(clip, dir.file("out.mp4"));
    EXPECT_EQ(s.ok, 0);
    EXPECT_EQ(s.error, c.message);
    // Started without blocking, the job fails with its own message and
    // leaves the process-wide text as the start call left it.
    int id = videostabilizer_stabilize_start(clip.c_str(), dir.file("out.mp4").c_str(), nullptr);
    ASSERT_GE(id, 0) << videostabilizer_last_error();
    EXPECT_STREQ(videostabilizer_last_error(), "");
    EXPECT_EQ(run_to_end(id), SESSION_FAILED) << c.name;
    EXPECT_EQ(json_string(videostabilizer_result(id), "error"), c.message);
    EXPECT_STREQ(videostabilizer_last_error(), "") << c.name;
    videostabilizer_free(id);
  }
  // 64 x 64 is the smallest accepted size.
  ClipSpec tiny;
  tiny.width = 64;
  tiny.height = 64;
  tiny.frames = 6;
  std::string clip = make_clip("tiny.mp4", tiny);
  ASSERT_EQ(analyze(clip).ok, 1);
  EXPECT_EQ(stabilize(clip, dir.file("tiny_out.mp4")).ok, 1);
}

// Covers every way stabilization finds its transforms and how each one fails: none analyzed, a
// missing named file, a one-frame file, a settings file without a transforms entry. It then checks
// the three working routes.
TEST(StabilizePass, EachTransformsSourceAndItsFailure) {
  ClipSpec clip_spec;
  clip_spec.width = 160;
  clip_spec.height = 120;
  clip_spec.frames = 10;
  std::string clip = make_clip("sources.mp4", clip_spec);
  TempDir dir;
  std::string out = dir.file("out.mp4");

  // No analysis of this input in this process: the job's own temporary name
  // is reported, and a file there is never read.
  int id = videostabilizer_stabilize_start(clip.c_str(), out.c_str(), nullptr);
  ASSERT_GE(id, 0);
  // Read straight from the session table, so the expected message can name the job's own temporary
  // transforms path.
  std::string own = g_sessions[id].trf_path;
  ASSERT_EQ(run_to_end(id), SESSION_FAILED);
  EXPECT_EQ(json_string(videostabilizer_result(id), "error"), kNoTransforms);
  // The result carries the short message. The process-wide text names the path that could not be
  // read.
  EXPECT_EQ(std::string(videostabilizer_last_error()), "cannot read transforms " + own + " (run analyze first)");
  videostabilizer_free(id);

  // A named transforms file that does not exist.
  std::string missing = dir.file("missing.trf");
  std::string options = "{\"transforms\":\"" + missing + "\"}";
  Job a = stabilize(clip, out, options.c_str());
  EXPECT_EQ(a.ok, 0);
  EXPECT_EQ(a.error, kNoTransforms);

  // A transforms file of one row.
  std::string one = dir.file("one.trf");
  // A header plus a single frame row. At least two frames are required.
  write_file(one, "VID.STAB 1\nF 1 0 0 0\n");
  options = "{\"transforms\":\"" + one + "\"}";
  int id2 = videostabilizer_stabilize_start(clip.c_str(), out.c_str(), options.c_str());
  ASSERT_EQ(run_to_end(id2), SESSION_FAILED);
  EXPECT_EQ(std::string(videostabilizer_last_error()),
            "transforms file " + one + " has < 2 frames (run analyze first)");
  videostabilizer_free(id2);

  // A settings file without a transforms line: nothing else is tried.
  std::string empty_settings = dir.file("settings.json");
  write_file(empty_settings, "{\n  \"engine\": \"x\"\n}\n");
  options = "{\"settings\":\"" + empty_settings + "\"}";
  Job c = stabilize(clip, out, options.c_str());
  EXPECT_EQ(c.ok, 0);
  EXPECT_EQ(c.error, kNoTransforms);

  // A settings file naming a good transforms file works; so does the
  // transforms option itself, and the registry after an analysis.
  Job an = analyze(clip);
  ASSERT_EQ(an.ok, 1);
  // Each working route is tried on the same output, so every call must succeed even though the
  // file already exists.
  options = "{\"settings\":\"" + json_string(an.report, "settings_path") + "\"}";
  EXPECT_EQ(stabilize(clip, out, options.c_str()).ok, 1);
  options = "{\"transforms\":\"" + json_string(an.report, "transforms_path") + "\"}";
  EXPECT_EQ(stabilize(clip, out, options.c_str()).ok, 1);
  // With no options, the transforms registered by the analysis above are used.
  EXPECT_EQ(stabilize(clip, out).ok, 1);
}

TEST(StabilizePass, OutputInAMissingDirectory) {
  ClipSpec clip_spec;
  clip_spec.width = 160;
  clip_spec.height = 120;
  clip_spec.frames = 6;
  std::string clip = make_clip("nodir.mp4", clip_spec);
  ASSERT_EQ(analyze(clip).ok, 1);
  Job s = stabilize(clip, "/nonexistent-dir/out.mp4");
  EXPECT_EQ(s.ok, 0);
  // Failure to create the output is reported with the path as given.
  EXPECT_EQ(s.error, "cannot open output file /nonexistent-dir/out.mp4");
}

TEST(StabilizePass, CancelBeforeAndDuringTheFrameLoop) {
  ClipSpec clip_spec;
  clip_spec.width = 160;
  clip_spec.height = 120;
  clip_spec.frames = 150;
  clip_spec.shake = 3.0;
  std::string clip = make_clip("cancel.mp4", clip_spec);
  ASSERT_EQ(analyze(clip).ok, 1);
  TempDir dir;
  std::string out = dir.file("cancelled.mp4");
  int id = videostabilizer_stabilize_start(clip.c_str(), out.c_str(), nullptr);
  ASSERT_GE(id, 0);
  videostabilizer_cancel(id);  // most likely before the frame loop
  EXPECT_EQ(run_to_end(id), SESSION_CANCELLED);
  // A cancelled job reports ok false with an empty error string.
  EXPECT_EQ(std::string(videostabilizer_result(id)), "{\"ok\":false,\"error\":\"\"}");
  videostabilizer_free(id);
  EXPECT_FALSE(file_exists(out));  // the job opened it, so freeing removes it

  // Freeing the cancelled job also forgot the analysis of its input.
  ASSERT_EQ(analyze(clip).ok, 1);
  id = videostabilizer_stabilize_start(clip.c_str(), out.c_str(), nullptr);
  // The Session is looked up so frames_done can be read directly. The wait ends once three frames
  // are done or the job has already ended.
  Session *s = session_lookup(id);
  while (videostabilizer_status(id) == SESSION_RUNNING && s->frames_done.load() < 3) usleep(500);
  std::string progress = videostabilizer_progress(id);
  videostabilizer_cancel(id);
  int state = run_to_end(id);
  // The cancel can arrive after the last frame, so a finished job is accepted too. Only a
  // cancelled one must have stopped short of 150 frames.
  EXPECT_TRUE(state == SESSION_CANCELLED || state == SESSION_DONE);
  if (state == SESSION_CANCELLED) {
    EXPECT_LT(s->frames, 150);
  }
  videostabilizer_free(id);
}

TEST(StabilizePass, FreeingAFailedJobKeepsAFileItNeverOpened) {
  ClipSpec clip_spec;
  clip_spec.width = 160;
  clip_spec.height = 120;
  clip_spec.frames = 6;
  std::string clip = make_clip("keep.mp4", clip_spec);
  TempDir dir;
  std::string out = dir.file("precious.mp4");
  // The file exists before the call. The job must leave its content as it found it.
  write_file(out, "not ours");
  // No transforms: the job fails before it opens the output.
  std::string options = "{\"transforms\":\"" + dir.file("none.trf") + "\"}";
  Job s = stabilize(clip, out, options.c_str());
  EXPECT_EQ(s.ok, 0);
  EXPECT_EQ(read_file(out), "not ours");
}

TEST(StabilizePass, MegamindKeepsEveryFrame) {
  // Needs the shared sample film, bound to the name film. Audio is left out with keep_audio false.
  REQUIRE_SHARED_MEDIA(film, "Megamind.avi");
  VideoReadback in = read_video(film);
  ASSERT_EQ(analyze(film).ok, 1);
  TempDir dir;
  std::string out = dir.file("megamind.mp4");
  Job s = stabilize(film, out, "{\"keep_audio\":false}");
  ASSERT_EQ(s.ok, 1) << s.error;
  VideoReadback res = read_video(out);
  EXPECT_EQ(res.frames, in.frames);
  EXPECT_EQ(res.decode_errors, 0);
  // A constant-rate film keeps its frame times: frame k at k / 23.976 s,
  // also the last one, which has no timestamp in the input.
  ASSERT_GT(in.frames, 1);
  // The input's last frame has no timestamp, so output times are checked against k frames instead
  // of against the input.
  ASSERT_TRUE(std::isnan(in.times.back())) << "the film's last frame has a timestamp now";
  ASSERT_EQ(res.times.size(), static_cast<std::size_t>(in.frames));
  // That is about 0.0417 s, so frame 24 is expected near 1.001 s, within half a frame (about 0.021
  // s).
  const double frame = 1001.0 / 24000;
  for (std::size_t k = 0; k < res.times.size(); ++k)
    EXPECT_NEAR(res.times[k] - res.times[0], k * frame, frame / 2) << "frame " << k;
}
