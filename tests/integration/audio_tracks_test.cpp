// Which audio a stabilization keeps, and how: the first track or every one,
// encoded again as AAC stereo or copied as it is where the container holds
// its codec; a copied track stays in step with the video.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/clips.h"
#include "support/media_compose.h"
#include "support/media_readback.h"
#include "support/pass_runs.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

std::string clip_with(const std::string &name, const std::string &codec, const std::string &layout) {
  ClipSpec recipe = small_clip(12);
  recipe.audio_codec = codec;
  recipe.audio_layout = layout;
  return make_clip(name, recipe);
}

// An MKV as editors make it: stereo AC3, then 5.1 AAC in French with a title.
std::string two_track_mkv(TempDir &dir) {
  const std::string ac3 = clip_with("tracks_ac3.mkv", "ac3", "stereo");
  const std::string surround = clip_with("tracks_51.mp4", "aac", "5.1");
  ComposeSpec recipe;
  recipe.out_path = dir.file("two_tracks.mkv");
  recipe.streams = {{ac3, 0, {}}, {ac3, 1, {{"language", "eng"}}},
                  {surround, 1, {{"language", "fre"}, {"title", "Surround"}}}};
  std::string error;
  EXPECT_TRUE(compose_media(recipe, &error)) << error;
  return recipe.out_path;
}

std::string stabilize(TempDir &dir, const std::string &input, const std::string &output,
                      const std::string &options) {
  return analyze_and_stabilize(dir, input, output, options);
}

// `frame_samples`: the samples of one frame of the codec (AC3 1536, AAC 1024).
void expect_copied_in_step(const std::string &input, const std::string &output, const std::string &codec,
                           int frame_samples) {
  AudioReadback in = read_audio(input), out = read_audio(output);
  ASSERT_EQ(out.codec, codec);
  EXPECT_LE(out.decode_errors, in.decode_errors);  // the film starts with a cut AC3 frame
  const double frame = static_cast<double>(frame_samples) / out.sample_rate;
  EXPECT_NEAR(out.first_frame_time - out.video_start, in.first_frame_time - in.video_start, frame);
  EXPECT_NEAR(out.last_frame_end - out.video_start, in.last_frame_end - in.video_start, frame);
  EXPECT_NEAR(out.seconds(), in.seconds(), frame + 1e-9);
}

struct Track {
  const char *codec;
  int channels;
  const char *language;
};

}  // namespace

TEST(AudioTracks, FirstOrAllEncodedOrCopied) {
  TempDir dir;
  const std::string input = two_track_mkv(dir);
  const struct {
    const char *name, *output, *options;
    std::vector<Track> audio;
  } cases[] = {
      {"the library's default", "default.mkv", "", {{"aac", 2, "eng"}}},
      {"every track encoded", "all.mkv", "\"audio\":\"all\"", {{"aac", 2, "eng"}, {"aac", 2, "fre"}}},
      {"the first copied", "first_copy.mkv", "\"audio_codec\":\"copy\"", {{"ac3", 2, "eng"}}},
      {"every track copied", "all_copy.mkv", "\"audio\":\"all\",\"audio_codec\":\"copy\"",
       {{"ac3", 2, "eng"}, {"aac", 6, "fre"}}},
      {"into MP4", "all_copy.mp4", "\"audio\":\"all\",\"audio_codec\":\"copy\"",
       {{"ac3", 2, "eng"}, {"aac", 6, "fre"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir.file(c.output);
    ASSERT_EQ(stabilize(dir, input, output, c.options), "");
    MediaInfo out = media_info(output);
    ASSERT_EQ(out.streams.size(), c.audio.size() + 1);
    EXPECT_EQ(out.streams[0].codec, "h264");
    for (std::size_t i = 0; i < c.audio.size(); ++i) {
      const StreamInfo &s = out.streams[i + 1];
      EXPECT_EQ(s.codec, c.audio[i].codec) << i;
      EXPECT_EQ(s.channels, c.audio[i].channels) << i;
      EXPECT_EQ(s.tag("language"), c.audio[i].language) << i;
    }
    // MP4 has no place for a track's title.
    if (c.audio.size() == 2 && out.format == "matroska,webm") {
      EXPECT_EQ(out.streams[2].tag("title"), "Surround");
    }
    VideoReadback rb = read_video(output);
    EXPECT_EQ(rb.frames, 12);
    EXPECT_EQ(rb.decode_errors, 0);
  }
}

// A track asked to be copied whose codec the container cannot hold (PCM in
// MP4) is encoded as AAC instead, keeping its channels up to 7.1, at a bit
// rate for them; one encoded by choice is stereo.
TEST(AudioTracks, ACodecTheContainerCannotHoldIsEncodedInItsOwnLayout) {
  TempDir dir;
  const struct {
    const char *layout, *options, *out_layout;
    long long bit_rate;
  } cases[] = {
      {"stereo", "\"audio_codec\":\"copy\"", "stereo", 128000},
      {"mono", "\"audio_codec\":\"copy\"", "mono", 64000},
      {"5.1", "\"audio_codec\":\"copy\"", "5.1", 384000},
      {"7.1", "\"audio_codec\":\"copy\"", "7.1", 512000},
      {"5.1", "\"audio_codec\":\"aac\"", "stereo", 128000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.options);
    const std::string input = clip_with(std::string("tracks_pcm_") + c.layout + ".mov", "pcm", c.layout);
    const std::string output = dir.file("out" + std::to_string(&c - cases) + ".mp4");
    ASSERT_EQ(stabilize(dir, input, output, c.options), "");
    MediaInfo out = media_info(output);
    ASSERT_EQ(out.streams.size(), 2u);
    EXPECT_EQ(out.streams[1].codec, "aac");
    EXPECT_EQ(out.streams[1].layout, c.out_layout);
    EXPECT_NEAR(static_cast<double>(out.streams[1].bit_rate), static_cast<double>(c.bit_rate), c.bit_rate * 0.25);
    AudioReadback in_audio = read_audio(input), out_audio = read_audio(output);
    EXPECT_NEAR(out_audio.seconds(), in_audio.seconds(), 2048.0 / in_audio.sample_rate);
  }
}

// A copied track keeps its place beside the video: it starts and ends
// within one audio frame of where it did in the input, counted from the
// first video frame. In an AVI with B-frames the decoder's first frame
// comes with a guessed time a frame late: the packets read before it and
// those after must still be moved alike (they once stepped back and the
// muxer refused the output), and an AVI written with the copy must time
// its chunks as frames, whatever block size the input gave.
TEST(AudioTracks, ACopiedTrackStaysInStep) {
  struct Case {
    const char *codec;
    int frame_samples;
    const char *input;
    double delay;
    const char *output;
  };
  TempDir dir;
  for (const Case &c : {Case{"ac3", 1536, "mkv", 0.0, "mkv"}, Case{"ac3", 1536, "mkv", 0.2, "mkv"},
                        Case{"ac3", 1536, "avi", 0.0, "mkv"}, Case{"ac3", 1536, "avi", 0.0, "avi"},
                        Case{"aac", 1024, "avi", 0.0, "avi"}}) {
    const std::string name =
        std::string(c.codec) + "_" + c.input + std::to_string(c.delay) + "." + c.output;
    SCOPED_TRACE(name);
    ClipSpec recipe = small_clip(24);
    recipe.audio_codec = c.codec;
    recipe.audio_delay = c.delay;
    const std::string input =
        make_clip("tracks_step_" + std::string(c.codec) + std::to_string(c.delay) + "." + c.input, recipe);
    const std::string output = dir.file("step_" + name);
    ASSERT_EQ(stabilize(dir, input, output, "\"audio_codec\":\"copy\""), "");
    expect_copied_in_step(input, output, c.codec, c.frame_samples);
  }
}

// The film clip: MPEG-4 with B-frames and AC3 in AVI, as vstab copies it.
TEST(AudioTracks, TheFilmsAc3IsCopiedWholeAndInStep) {
  REQUIRE_SHARED_MEDIA(film, "Megamind.avi");
  TempDir dir;
  const std::string output = dir.file("film.mkv");
  ASSERT_EQ(stabilize(dir, film, output, "\"audio_codec\":\"copy\""), "");
  expect_copied_in_step(film, output, "ac3", 1536);
  EXPECT_EQ(read_audio(output).packets, read_audio(film).packets);
}

TEST(AudioTracks, StrictOptionsRefuseOtherValues) {
  TempDir dir;
  for (const char *json : {"{\"audio\":\"both\"}", "{\"audio\":true}", "{\"audio_codec\":\"mp3\"}",
                           "{\"audio_codec\":\"opus\"}"}) {
    SCOPED_TRACE(json);
    const std::string input = clip_with("tracks_ac3.mkv", "ac3", "stereo");
    EXPECT_EQ(videostabilizer_stabilize_start(input.c_str(), dir.file("o.mp4").c_str(), json), -1);
    const std::string text = json;
    EXPECT_EQ(std::string(videostabilizer_last_error()), "bad option " + text.substr(2, text.find('"', 2) - 2));
  }
}
