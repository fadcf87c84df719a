// The before-and-after video a stabilization writes when asked ("compare"):
// each input frame on the left, its stabilized frame on the right, at most
// 1280 pixels wide, 8-bit 4:2:0 H.264 whatever the output's depth and
// codec; written like an output (only on success), never over the job's
// other files.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <string>
#include <vector>

#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

using Luma = std::vector<std::vector<unsigned char>>;

// Columns [x, x + width) of every frame of `frames`, `stride` samples a row.
Luma columns(const Luma &frames, int stride, int height, int x, int width) {
  Luma out;
  for (const std::vector<unsigned char> &frame : frames) {
    std::vector<unsigned char> part;
    for (int y = 0; y < height; ++y)
      part.insert(part.end(), frame.begin() + y * stride + x, frame.begin() + y * stride + x + width);
    out.push_back(part);
  }
  return out;
}

ClipSpec shaky(int width, int height, int frames) {
  ClipSpec recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.frames = frames;
  recipe.shake = 6.0;
  recipe.shake_angle = 0.02;
  recipe.bitrate = 4000000;
  return recipe;
}

std::string options_with(const std::string &json, const std::string &compare) {
  return "{" + json + (json.empty() ? "" : ",") + "\"mode\":\"optical\",\"compare\":\"" + compare + "\"}";
}

TEST(CompareVideo, HoldsEachInputFrameBesideItsStabilizedFrame) {
  const struct Case {
    const char *name;
    int width, height;
    const char *output;       // its extension chooses the container
    const char *options;
    int pair_width, pair_height;
  } cases[] = {
      // Shown at its own size: each half is the picture itself.
      {"8-bit H.264 output", 320, 240, "out.mp4", "", 640, 240},
      // Scaled down to 640 wide halves, and 8-bit H.264 still.
      {"10-bit HEVC output", 704, 396, "out.mkv", "\"codec\":\"hevc\",\"bit_depth\":10", 1280, 360},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = make_clip(std::string("compare_") + std::to_string(c.width) + ".mp4",
                                       shaky(c.width, c.height, 12));
    TempDir dir;
    const std::string output = dir.file(c.output);
    const std::string compare = dir.file("compare.mp4");
    const char *json = nullptr;
    ASSERT_EQ(videostabilizer_stabilize(clip.c_str(), output.c_str(), options_with(c.options, compare).c_str(), &json),
              1)
        << json;
    const VideoReadback pair = read_video(compare);
    EXPECT_EQ(pair.codec, "h264");
    EXPECT_EQ(pair.width, c.pair_width);
    EXPECT_EQ(pair.height, c.pair_height);
    EXPECT_EQ(pair.frames, 12);
    EXPECT_EQ(pair.frames, read_video(output).frames);
    EXPECT_EQ(pair.decode_errors, 0);
    int eight_bit = 0;
    for_each_video_frame(compare, [&](const AVFrame *frame) { eight_bit += frame->format == AV_PIX_FMT_YUV420P; });
    EXPECT_EQ(eight_bit, 12);
    if (c.pair_width != 2 * c.width) continue;

    // The halves: the input on the left, the output on the right, never the
    // other way round (the shake makes the two differ).
    int w = 0, h = 0, pw = 0, ph = 0;
    const Luma input = read_luma_frames(clip, &w, &h);
    const Luma stabilized = read_luma_frames(output, &w, &h);
    const Luma pairs = read_luma_frames(compare, &pw, &ph);
    const Luma left = columns(pairs, pw, ph, 0, w), right = columns(pairs, pw, ph, w, w);
    EXPECT_GT(luma_psnr(input, left), 30.0);
    EXPECT_GT(luma_psnr(stabilized, right), 30.0);
    EXPECT_LT(luma_psnr(stabilized, left), luma_psnr(input, left) - 6.0);
  }
}

TEST(CompareVideo, WrittenOnlyOnSuccessAndNeverOverTheJobsFiles) {
  const std::string clip = make_clip("compare_files.mp4", shaky(160, 120, 8));
  TempDir dir;
  const std::string kept = dir.file("kept.mp4");
  write_file(kept, "keep");
  const std::string output = dir.file("out.mp4");
  const char *json = nullptr;
  // Fails in its worker: the default mode has no transforms.
  const std::string smooth = "{\"compare\":\"" + kept + "\"}";
  EXPECT_EQ(videostabilizer_stabilize(clip.c_str(), output.c_str(), smooth.c_str(), &json), 0);
  EXPECT_EQ(read_file(kept), "keep");

  const std::string plan = dir.file("plan.csv");
  const struct {
    std::string compare;
    std::string extra;
    std::string error;
  } refused[] = {
      {clip, "", "compare path is the input"},
      {output, "", "compare path is the output"},
      {plan, ",\"plan\":\"" + plan + "\"", "compare path is the plan"},
      {dir.path(), "", "compare path is not a regular file"},
      {kept, ",\"overwrite\":false", "compare " + kept + " exists; nothing replaced"},
      // Found once the job runs: a container without H.264.
      {dir.file("pair.webm"), "", "compare format webm cannot hold h264 video"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.error);
    const std::string options = "{\"mode\":\"optical\",\"compare\":\"" + c.compare + "\"" + c.extra + "}";
    EXPECT_EQ(videostabilizer_stabilize(clip.c_str(), output.c_str(), options.c_str(), &json), 0);
    EXPECT_EQ(videostabilizer_last_error(), c.error);
  }
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"kept.mp4"}));
  EXPECT_EQ(read_file(kept), "keep");
}

}  // namespace
