// A stabilized file plays like its input: frames at their own times (a
// capture that dropped frames keeps its gaps), the report's length is the
// written one, the aspect ratio and colour description come along, and the
// audio stays on its timestamps across gaps and overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "api/session_table.h"
#include "media/ffmpeg_holders.h"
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

// Analyzes, then stabilizes input into output.
Job stabilize_clip(const std::string &input, const std::string &output) {
  Job j;
  const char *json = nullptr;
  if (videostabilizer_analyze(input.c_str(), nullptr, &json) != 1) {
    j.error = std::string("analyze: ") + videostabilizer_last_error();
    return j;
  }
  j.ok = videostabilizer_stabilize(input.c_str(), output.c_str(), nullptr, &json);
  if (json) j.report = json;
  j.error = videostabilizer_last_error();
  return j;
}

// Stabilizes an analysed input as a session and returns its last progress
// report.
std::string final_progress(const std::string &input, const std::string &output) {
  int id = videostabilizer_stabilize_start(input.c_str(), output.c_str(), nullptr);
  if (id < 0) return videostabilizer_last_error();
  while (videostabilizer_status(id) == SESSION_RUNNING) usleep(2000);
  std::string progress = videostabilizer_progress(id);
  videostabilizer_free(id);
  return progress;
}

// Where the audio ends, counted from the start of the video.
double audio_end(const AudioReadback &a) { return a.last_frame_end - a.video_start; }

// A capture at 15 fps that dropped frames: time base one frame, up to six
// slots skipped after each frame, the rates in the header constant.
ClipSpec dropped_frame_capture() {
  ClipSpec clip_spec = small_clip(40);
  clip_spec.fps_num = 15;
  clip_spec.drop_frames = 6;
  clip_spec.shake = 2.0;
  clip_spec.video_codec = "mpeg4";
  clip_spec.audio_codec = "ac3";
  return clip_spec;
}

// The colour description and aspect ratio of a file's first video stream.
struct Picture {
  AVRational sar{0, 1};
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
};

Picture read_picture(const std::string &path) {
  Picture p;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return p;
  InputContextPtr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return p;
  int v = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) return p;
  const AVCodecParameters *par = raw->streams[v]->codecpar;
  p.sar = av_guess_sample_aspect_ratio(raw, raw->streams[v], nullptr);
  p.range = par->color_range;
  p.primaries = par->color_primaries;
  p.transfer = par->color_trc;
  p.matrix = par->color_space;
  p.chroma = par->chroma_location;
  return p;
}

}  // namespace

// ------------------------------------------------------ dropped frames ---

TEST(PlaysLikeInput, DroppedFramesKeepTheirTimesInEveryContainer) {
  std::string in = make_clip("dropped.avi", dropped_frame_capture());
  VideoReadback v_in = read_video(in);
  AudioReadback a_in = read_audio(in);
  ASSERT_EQ(v_in.frames, 40);
  const double frame = 1.0 / 15;
  // The fixture really has gaps: far longer than 40 frames at 15 fps.
  ASSERT_GT(v_in.times.back() - v_in.times.front(), 80 * frame);
  TempDir dir;
  for (const char *ext : {".mp4", ".mkv", ".avi"}) {
    SCOPED_TRACE(ext);
    std::string out = dir.file(std::string("out") + ext);
    Job j = stabilize_clip(in, out);
    ASSERT_EQ(j.ok, 1) << j.error;
    VideoReadback v_out = read_video(out);
    ASSERT_EQ(v_out.frames, v_in.frames);
    EXPECT_EQ(v_out.decode_errors, 0);
    for (int k = 0; k < v_in.frames; ++k)
      EXPECT_NEAR(v_out.times[k] - v_out.times[0], v_in.times[k] - v_in.times[0], frame / 2) << "frame " << k;
    // The report tells the written length: the last frame's time plus one frame.
    double length = v_in.times.back() - v_in.times.front() + frame;
    EXPECT_NEAR(json_number(j.report, "duration_s"), length, frame);
    // The audio beside it is still in sync at the end.
    AudioReadback a_out = read_audio(out);
    EXPECT_NEAR(audio_end(a_out), audio_end(a_in), 1024.0 / a_in.sample_rate + frame);
  }
  // The progress counts to the frames the analysis found, not to what the
  // rate and the duration suggest (more than three times as many).
  std::string progress = final_progress(in, dir.file("progress.mp4"));
  EXPECT_EQ(json_number(progress, "frames_total"), 40) << progress;
  EXPECT_EQ(json_number(progress, "frames_done"), 40) << progress;
}

// A phone's clip that slows from 30 to 24 fps: in AVI, which holds one
// rate, every frame keeps its time within one frame (30 slots a second, the
// slower second leaving one of five empty), so a flash stays with its sound;
// the video and the audio keep their length. MKV keeps the times as they are.
TEST(PlaysLikeInput, ARateChangeKeepsFrameTimesInAvi) {
  ClipSpec clip_spec = small_clip(54);
  clip_spec.rate_change_frame = 30;  // one second at 30 fps, then one at 24
  clip_spec.rate_change_fps = 24;
  clip_spec.shake = 2.0;
  clip_spec.audio_codec = "aac";
  std::string in = make_clip("rate_change.mkv", clip_spec);
  VideoReadback v_in = read_video(in);
  AudioReadback a_in = read_audio(in);
  ASSERT_EQ(v_in.frames, 54);
  ASSERT_NEAR(v_in.times[53] - v_in.times[0], 1.0 + 23.0 / 24, 0.002);
  const double frame = 1.0 / 30;
  TempDir dir;
  for (const char *ext : {".avi", ".mkv"}) {
    SCOPED_TRACE(ext);
    std::string out = dir.file(std::string("rate_change") + ext);
    Job j = stabilize_clip(in, out);
    ASSERT_EQ(j.ok, 1) << j.error;
    VideoReadback v_out = read_video(out);
    ASSERT_EQ(v_out.frames, 54);
    EXPECT_EQ(v_out.decode_errors, 0);
    for (int k = 0; k < 54; ++k)
      EXPECT_NEAR(v_out.times[k] - v_out.times[0], v_in.times[k] - v_in.times[0], frame / 2) << "frame " << k;
    EXPECT_NEAR(json_number(j.report, "duration_s"), 2.0, frame);
    AudioReadback a_out = read_audio(out);
    EXPECT_NEAR(audio_end(a_out), audio_end(a_in), 1024.0 / a_in.sample_rate + frame);
  }
}

// --------------------------------------------- aspect ratio and colour ---

TEST(PlaysLikeInput, AspectRatioAndColourTagsAreCarried) {
  struct Case {
    const char *name;
    const char *pix_fmt;
    bool bt709;
    int sar_num, sar_den;
    const char *chroma_location;  // as the clip generator names it
    AVChromaLocation chroma;
    AVColorRange range_in;
    AVColorRange range_out;  // a full-range input comes out limited: the tag says so
  } cases[] = {
      {"anamorphic_709", "yuv420p", true, 4, 3, "topleft", AVCHROMA_LOC_TOPLEFT, AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG},
      {"full_range_709", "yuvj420p", true, 0, 1, "center", AVCHROMA_LOC_CENTER, AVCOL_RANGE_JPEG, AVCOL_RANGE_MPEG},
  };
  TempDir dir;
  for (const Case &c : cases) {
    ClipSpec clip_spec = small_clip(12);
    clip_spec.shake = 2.0;
    clip_spec.pix_fmt = c.pix_fmt;
    clip_spec.bt709 = c.bt709;
    clip_spec.sar_num = c.sar_num;
    clip_spec.sar_den = c.sar_den;
    clip_spec.chroma_location = c.chroma_location;
    std::string in = make_clip(std::string(c.name) + ".mp4", clip_spec);
    // The fixture really is what the case is about: its range (full range
    // as JPEG pictures have it, or limited), chroma siting and colours.
    Picture p_in = read_picture(in);
    ASSERT_EQ(p_in.primaries, AVCOL_PRI_BT709) << c.name;
    ASSERT_EQ(p_in.range, c.range_in) << c.name;
    ASSERT_EQ(p_in.chroma, c.chroma) << c.name;
    for (const char *ext : {".mp4", ".mkv", ".avi"}) {
      SCOPED_TRACE(std::string(c.name) + ext);
      std::string out = dir.file(std::string(c.name) + ext);
      Job j = stabilize_clip(in, out);
      ASSERT_EQ(j.ok, 1) << j.error;
      Picture p_out = read_picture(out);
      // The same display aspect ratio: square pixels stay square.
      double sar_in = p_in.sar.num > 0 ? av_q2d(p_in.sar) : 1.0;
      double sar_out = p_out.sar.num > 0 ? av_q2d(p_out.sar) : 1.0;
      EXPECT_DOUBLE_EQ(sar_out, sar_in);
      EXPECT_EQ(p_out.primaries, AVCOL_PRI_BT709);
      EXPECT_EQ(p_out.transfer, AVCOL_TRC_BT709);
      EXPECT_EQ(p_out.matrix, AVCOL_SPC_BT709);
      EXPECT_EQ(p_out.range, c.range_out);
      EXPECT_EQ(p_out.chroma, c.chroma);
    }
  }
}

// ------------------------------------------------- audio on its times ---

TEST(PlaysLikeInput, AudioWithAGapAndAnOverlapEndsOnTime) {
  // A minute of 64x64 video at 5 fps; the tone's timestamps jump one second
  // ahead at 20 s and half a second back at 40 s.
  ClipSpec clip_spec;
  clip_spec.width = 64;
  clip_spec.height = 64;
  clip_spec.fps_num = 5;
  clip_spec.frames = 300;
  clip_spec.shake = 1.0;
  clip_spec.audio_codec = "aac";
  clip_spec.audio_jumps = {{20.0, 1.0}, {40.0, -0.5}};
  std::string in = make_clip("audio_jumps.mkv", clip_spec);
  AudioReadback a_in = read_audio(in);
  ASSERT_GT(a_in.samples, 0);
  // The fixture has its gap and its overlap: the timestamps run a second
  // ahead of the samples after the gap, and half a second after the overlap.
  ASSERT_NEAR(a_in.max_timestamp_lead, 1.0, 0.01);
  ASSERT_NEAR(a_in.last_timestamp_lead, 0.5, 0.01);
  TempDir dir;
  for (const char *ext : {".mp4", ".mkv", ".avi"}) {
    SCOPED_TRACE(ext);
    std::string out = dir.file(std::string("jumps") + ext);
    Job j = stabilize_clip(in, out);
    ASSERT_EQ(j.ok, 1) << j.error;
    AudioReadback a_out = read_audio(out);
    // The output is one continuous run: its length tells where it ends.
    double out_end = a_out.first_frame_time + a_out.seconds() - a_out.video_start;
    EXPECT_NEAR(out_end, audio_end(a_in), 1024.0 / 48000);
    EXPECT_NEAR(audio_end(a_out), audio_end(a_in), 1024.0 / 48000);
  }
}
