// What a stabilization carries over from the files phones, cameras and
// editors make: the container's tags, each kept stream's tags, the chapters;
// the display matrix whatever the "metadata" option says; the index before
// the data when asked.
#include <gtest/gtest.h>

#include <string>

#include "support/clips.h"
#include "support/media_compose.h"
#include "support/media_readback.h"
#include "support/pass_runs.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// The generated clip with a tone, the source of every composed input.
std::string source_clip() {
  ClipSpec recipe = small_clip(12);
  recipe.audio_codec = "aac";
  return make_clip("carried_source.mp4", recipe);
}

std::string compose(TempDir &dir, const std::string &name, ComposeSpec recipe) {
  recipe.out_path = dir.file(name);
  std::string error;
  EXPECT_TRUE(compose_media(recipe, &error)) << error;
  return recipe.out_path;
}

// Stabilizes input into output with `options` (a JSON object's members,
// without braces) after an analysis; the error text, empty on success.
std::string stabilize(TempDir &dir, const std::string &input, const std::string &output,
                      const std::string &options = "") {
  return analyze_and_stabilize(dir, input, output, options);
}

const Tags kPhoneTags = {{"creation_time", "2024-05-01T10:20:30.000000Z"},
                         {"title", "Harbour walk"},
                         {"location", "+48.8577+002.2950/"}};
const Tags kAppleTags = {{"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950+035.000/"},
                         {"com.apple.quicktime.make", "Apple"},
                         {"com.apple.quicktime.model", "iPhone 12"},
                         {"com.apple.quicktime.creationdate", "2024-05-01T12:20:30+0200"}};

ComposeSpec phone_spec(const Tags &tags, const std::string &movflags) {
  ComposeSpec recipe;
  const std::string clip = source_clip();
  recipe.streams = {{clip, 0, {}, 90.0}, {clip, 1, {{"language", "fra"}}}};
  recipe.tags = tags;
  recipe.movflags = movflags;
  return recipe;
}

}  // namespace

TEST(CarriedMetadata, APhoneClipKeepsItsTagsAndItsTurn) {
  const struct {
    const char *name;
    const char *input;
    const char *output;
    Tags tags;
    const char *movflags;
  } cases[] = {
      {"phone mp4", "phone.mp4", "out.mp4", kPhoneTags, ""},
      {"camera mov, QuickTime keys", "camera.mov", "out.mov", kAppleTags, "+use_metadata_tags"},
      {"camera mov into mp4", "camera2.mov", "out2.mp4", kAppleTags, "+use_metadata_tags"},
      {"phone mp4 into mkv", "phone2.mp4", "out.mkv", kPhoneTags, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = compose(dir, c.input, phone_spec(c.tags, c.movflags));
    MediaInfo in = media_info(input);
    ASSERT_TRUE(in.opened);
    const std::string output = dir.file(c.output);
    ASSERT_EQ(stabilize(dir, input, output), "");
    MediaInfo out = media_info(output);
    ASSERT_TRUE(out.opened);
    for (const auto &[key, value] : c.tags) {
      // What the input file itself gives back is what the output must keep.
      EXPECT_EQ(out.tag(key), in.tag(key)) << key;
      EXPECT_FALSE(out.tag(key).empty()) << key;
    }
    ASSERT_EQ(out.streams.size(), 2u);
    EXPECT_NE(in.streams[0].rotation, 0.0);
    // Matroska has no place for a turn in this FFmpeg.
    if (out.format != "matroska,webm") {
      EXPECT_NEAR(out.streams[0].rotation, in.streams[0].rotation, 0.01);
    }
    EXPECT_EQ(out.streams[1].tag("language"), "fra");
  }
}

TEST(CarriedMetadata, ChaptersMoveWithTheVideo) {
  TempDir dir;
  ComposeSpec recipe = phone_spec({{"title", "Three parts"}}, "");
  recipe.chapters = {{0.0, 0.1, "one"}, {0.1, 0.25, "two"}, {0.25, 0.4, "three"}};
  const std::string input = compose(dir, "chapters.mkv", recipe);
  // The output's time 0 is the input's first frame.
  const double video_start = read_video(input).times.at(0);
  for (const char *name : {"out.mkv", "out.mp4"}) {
    SCOPED_TRACE(name);
    const std::string output = dir.file(name);
    ASSERT_EQ(stabilize(dir, input, output), "");
    MediaInfo out = media_info(output);
    ASSERT_EQ(out.chapters.size(), 3u);
    EXPECT_EQ(out.chapters[0].title, "one");
    EXPECT_EQ(out.chapters[1].title, "two");
    EXPECT_EQ(out.chapters[0].start, 0.0);
    EXPECT_NEAR(out.chapters[1].start, 0.1 - video_start, 0.002);
    EXPECT_NEAR(out.chapters[2].end, 0.4 - video_start, 0.002);
    EXPECT_EQ(out.tag("title"), "Three parts");
  }
}

// "metadata":false leaves out tags and chapters, never the turn.
TEST(CarriedMetadata, WithoutMetadataOnlyTheTurnStays) {
  TempDir dir;
  ComposeSpec recipe = phone_spec(kPhoneTags, "");
  recipe.chapters = {{0.0, 0.2, "one"}, {0.2, 0.4, "two"}};
  const std::string input = compose(dir, "phone.mp4", recipe);
  const std::string output = dir.file("out.mp4");
  ASSERT_EQ(stabilize(dir, input, output, "\"metadata\":false"), "");
  MediaInfo out = media_info(output);
  EXPECT_EQ(out.tag("title"), "");
  EXPECT_EQ(out.tag("location"), "");
  EXPECT_TRUE(out.chapters.empty());
  EXPECT_EQ(out.streams[1].tag("language"), "und");
  EXPECT_NEAR(out.streams[0].rotation, -90.0, 0.01);
}

TEST(CarriedMetadata, StrictOptionsRefuseOtherValues) {
  TempDir dir;
  for (const char *json : {"{\"metadata\":1}", "{\"metadata\":\"no\"}", "{\"faststart\":null}"}) {
    SCOPED_TRACE(json);
    EXPECT_EQ(videostabilizer_stabilize_start(source_clip().c_str(), dir.file("o.mp4").c_str(), json), -1);
    const std::string key = std::string(json).substr(2, std::string(json).find('"', 2) - 2);
    EXPECT_EQ(std::string(videostabilizer_last_error()), "bad option " + key);
  }
}


// The index before the data, the file complete; the second pass reads the
// new file, not what stands at the output path (here, another video).
TEST(CarriedMetadata, FaststartPutsTheIndexFirst) {
  TempDir dir;
  const std::string input = source_clip();
  for (const char *name : {"out.mp4", "out.mov", "out.m4v"}) {
    SCOPED_TRACE(name);
    const std::string output = dir.file(name);
    write_file(output, read_file(make_clip("faststart_old.mp4", small_clip(30))));
    ASSERT_EQ(stabilize(dir, input, output, "\"faststart\":true"), "");
    std::vector<std::string> boxes = mp4_boxes(output);
    ASSERT_LT(box_position(boxes, "mdat"), boxes.size());
    EXPECT_LT(box_position(boxes, "moov"), box_position(boxes, "mdat"));
    VideoReadback rb = read_video(output);
    EXPECT_EQ(rb.frames, 12);
    EXPECT_EQ(rb.decode_errors, 0);
    EXPECT_EQ(rb.audio_packets > 0, true);
  }
  // Without the option the muxer's own order stands: the index last.
  const std::string output = dir.file("plain.mp4");
  ASSERT_EQ(stabilize(dir, input, output), "");
  std::vector<std::string> boxes = mp4_boxes(output);
  EXPECT_GT(box_position(boxes, "moov"), box_position(boxes, "mdat"));
}

// A full-range input is converted to limited range, and the output says so.
// (MOV's colour box in this FFmpeg has no range field.)
TEST(CarriedMetadata, AFullRangeInputIsTaggedLimited) {
  ClipSpec recipe = small_clip(12);
  recipe.pix_fmt = "yuvj420p";
  const std::string input = make_clip("full_range.mp4", recipe);
  ASSERT_EQ(media_info(input).streams.at(0).range, "pc");
  TempDir dir;
  for (const char *name : {"out.mp4", "out.mkv"}) {
    SCOPED_TRACE(name);
    const std::string output = dir.file(name);
    ASSERT_EQ(stabilize(dir, input, output), "");
    EXPECT_EQ(media_info(output).streams.at(0).range, "tv");
  }
}

// A camera's timecode: a MOV's timecode track, a Matroska video's
// TIMECODE tag or the file's own timecode tag arrives as the output video's
// timecode; MOV and MP4 write it as a timecode track of their own.
TEST(CarriedMetadata, TheTimecodeIsCarried) {
  TempDir dir;
  const std::string clip = source_clip();
  ComposeSpec camera;
  camera.streams = {{clip, 0, {{"timecode", "01:00:00:00"}}}, {clip, 1, {}}};
  ComposeSpec recorder;
  recorder.streams = {{clip, 0, {}}, {clip, 1, {}}};
  recorder.tags = {{"timecode", "10:00:00:00"}};
  const struct {
    std::string input;
    const char *timecode;
  } inputs[] = {{compose(dir, "camera.mov", camera), "01:00:00:00"},
                {compose(dir, "camera.mkv", camera), "01:00:00:00"},
                {compose(dir, "recorder.mkv", recorder), "10:00:00:00"}};
  ASSERT_EQ(media_info(inputs[0].input).streams.back().type, "data");  // the MOV's timecode track
  for (const auto &in : inputs) {
    for (const char *extension : {"mov", "mp4", "mkv"}) {
      const std::string output = dir.file(std::string("timecode.") + extension);
      SCOPED_TRACE(in.input + " into " + extension);
      ASSERT_EQ(stabilize(dir, in.input, output), "");
      MediaInfo out = media_info(output);
      ASSERT_FALSE(out.streams.empty());
      EXPECT_EQ(out.streams[0].tag("timecode"), in.timecode);
      // QuickTime's timecode track, at the video's rate.
      const bool quicktime = std::string(extension) != "mkv";
      EXPECT_EQ(out.streams.back().type == "data" && out.streams.back().tag("timecode") == in.timecode, quicktime);
    }
  }
}
