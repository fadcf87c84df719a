// Subtitles carried into the output: copied where the container holds their
// format, turned into the text format it does hold otherwise, on the
// video's time line; what a container cannot hold is left out and said in
// the report's notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_compose.h"
#include "support/media_readback.h"
#include "support/pass_runs.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

const std::vector<Cue> kCues = {{0.1, 0.4, "Good morning"}, {0.45, 0.75, "over the bridge"}};

// A video with its audio and two cues in English, in `extension`'s
// container: SubRip, or mov_text in MP4 and MOV.
std::string subtitled(TempDir &dir, const std::string &extension) {
  ClipSpec clip = small_clip(24);
  clip.audio_codec = "aac";
  const std::string source = make_clip("subtitled_source.mkv", clip);
  ComposeSpec recipe;
  recipe.out_path = dir.file("subtitled." + extension);
  recipe.streams = {{source, 0, {}}, {source, 1, {}}};
  recipe.cues = kCues;
  recipe.cue_tags = {{"language", "eng"}};
  std::string error;
  EXPECT_TRUE(compose_media(recipe, &error)) << error;
  return recipe.out_path;
}

// Where the pictures of a file begin, seconds.
double video_start(const std::string &path) { return read_audio(path).video_start; }

// The output's cues are the input's, as far from the first picture.
void expect_cues(const std::string &input, const std::string &output) {
  const std::vector<Cue> in = read_cues(input), out = read_cues(output);
  ASSERT_EQ(in.size(), kCues.size()) << input;
  ASSERT_EQ(out.size(), kCues.size()) << output;
  const double in_start = video_start(input), out_start = video_start(output);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].text, kCues[i].text) << i;
    EXPECT_NEAR(out[i].start - out_start, in[i].start - in_start, 0.002) << i;
    EXPECT_NEAR(out[i].end - out_start, in[i].end - in_start, 0.002) << i;
  }
}

}  // namespace

TEST(Subtitles, CarriedConvertedOrLeftOutByContainer) {
  TempDir dir;
  const std::string srt_mkv = subtitled(dir, "mkv");
  const std::string mov_text_mp4 = subtitled(dir, "mp4");
  const struct {
    const char *name;
    const std::string &input;
    const char *output, *options;
    const char *codec;  // of the output's subtitle stream; null: none
    const char *notes;  // the report's, null: the member is absent
  } cases[] = {
      {"the library's default", srt_mkv, "default.mkv", "", nullptr, nullptr},
      {"SubRip copied", srt_mkv, "copy.mkv", "\"subtitles\":true", "subrip", nullptr},
      {"SubRip into MP4", srt_mkv, "to.mp4", "\"subtitles\":true", "mov_text", nullptr},
      {"SubRip into MOV", srt_mkv, "to.mov", "\"subtitles\":true", "mov_text", nullptr},
      {"mov_text into Matroska", mov_text_mp4, "from_mp4.mkv", "\"subtitles\":true", "subrip", nullptr},
      {"none in AVI", srt_mkv, "to.avi", "\"subtitles\":true", nullptr,
       "kept 0 of 1 subtitle track: track 1 (subrip) does not fit .avi"},
      {"no text in TS", mov_text_mp4, "to.ts", "\"subtitles\":true", nullptr,
       "kept 0 of 1 subtitle track: track 1 (mov_text) does not fit .ts"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir.file(c.output);
    std::string report;
    ASSERT_EQ(analyze_and_stabilize(dir, c.input, output, c.options, &report), "");
    EXPECT_EQ(report.find("\"notes\"") != std::string::npos, c.notes != nullptr) << report;
    if (c.notes != nullptr) {
      EXPECT_EQ(json_string(report, "notes"), c.notes);
    }
    MediaInfo out = media_info(output);
    ASSERT_GE(out.streams.size(), 2u);
    EXPECT_EQ(out.streams[1].type, "audio");
    ASSERT_EQ(out.streams.size(), c.codec != nullptr ? 3u : 2u);
    if (c.codec == nullptr) continue;
    EXPECT_EQ(out.streams[2].codec, c.codec);
    EXPECT_EQ(out.streams[2].tag("language"), "eng");
    expect_cues(c.input, output);
  }
}

// The output's time 0 is the input's first video frame: a cue keeps its
// place beside the pictures, one that began before them is shortened, and
// one that ended before them is left out.
TEST(Subtitles, CuesMoveWithTheVideo) {
  TempDir dir;
  ClipSpec clip = small_clip(24);
  clip.audio_codec = "aac";
  clip.audio_delay = -0.3;  // the video starts 0.3 s into the file
  const std::string source = make_clip("subtitled_late_video.mkv", clip);
  ComposeSpec recipe;
  recipe.out_path = dir.file("late.mkv");
  recipe.streams = {{source, 0, {}}, {source, 1, {}}};
  recipe.cues = {{0.0, 0.2, "before"}, {0.1, 0.5, "across"}, {0.6, 0.9, "after"}};
  std::string error;
  ASSERT_TRUE(compose_media(recipe, &error)) << error;
  const double in_start = video_start(recipe.out_path);
  ASSERT_NEAR(in_start, 0.3, 0.03);
  for (const char *extension : {"mkv", "mp4"}) {
    SCOPED_TRACE(extension);
    const std::string output = dir.file(std::string("late_out.") + extension);
    ASSERT_EQ(analyze_and_stabilize(dir, recipe.out_path, output, "\"subtitles\":true"), "");
    const std::vector<Cue> cues = read_cues(output);
    const double out_start = video_start(output);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "across");
    EXPECT_NEAR(cues[0].start - out_start, 0.0, 0.002);
    EXPECT_NEAR(cues[0].end - out_start, 0.5 - in_start, 0.002);
    EXPECT_EQ(cues[1].text, "after");
    EXPECT_NEAR(cues[1].start - out_start, 0.6 - in_start, 0.002);
    EXPECT_NEAR(cues[1].end - out_start, 0.9 - in_start, 0.002);
  }
}

TEST(Subtitles, StrictValue) {
  TempDir dir;
  const std::string input = make_clip("subtitled_strict.mp4", small_clip(12));
  for (const char *json : {"{\"subtitles\":1}", "{\"subtitles\":\"yes\"}"}) {
    SCOPED_TRACE(json);
    EXPECT_EQ(videostabilizer_stabilize_start(input.c_str(), dir.file("o.mp4").c_str(), json), -1);
    EXPECT_STREQ(videostabilizer_last_error(), "bad option subtitles");
  }
}
