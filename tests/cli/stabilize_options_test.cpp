// Each option of vstab stabilize reaches the library and changes what it
// makes.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_compose.h"
#include "support/media_readback.h"
#include "support/stream_facts.h"
#include "support/test_support.h"

namespace {

// Builds a 30-frame clip with shake 5 and an AAC track under a fixed name. The frame checks below
// compare against 30, and the stream checks count on the one audio track.
std::string shaky_clip_with_audio() {
  ClipSpec clip_spec = small_clip(30);
  clip_spec.shake = 5;
  clip_spec.audio_codec = "aac";
  return make_clip("options_shaky.mp4", clip_spec);
}

// Stabilizes the clip into `out` with `options` and returns the library's
// report (the --json line).
std::string stabilize(const std::string &out, std::vector<std::string> options) {
  // Each call gets its own TMPDIR, so separate stabilizations do not share analysis files.
  TempDir tmp;
  // --json makes stdout the report line, and --quiet lets the check below require an empty stderr.
  // The caller's options come after the fixed arguments.
  std::vector<std::string> args = {"stabilize", shaky_clip_with_audio(), out, "--json", "--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  ProgramResult run = vstab(args, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(json_valid(run.out)) << run.out;
  return run.out;
}

// On the shaky clip, --crop auto must crop something, while --crop max keeps crop_percent at
// exactly 0.
TEST(VstabStabilizeOptions, CropMaxKeepsTheFullFrame) {
  TempDir dir;
  EXPECT_GT(json_number(stabilize(dir.file("auto.mp4"), {"--crop", "auto"}), "crop_percent"), 0.0);
  EXPECT_EQ(json_number(stabilize(dir.file("max.mp4"), {"--crop", "max"}), "crop_percent"), 0.0);
}

// The cap on the crop holds in both modes; a held horizon is taken (the
// library refuses an option it does not know the value of).
TEST(VstabStabilizeOptions, MaxCropCapsTheCropAndHorizonLockIsTaken) {
  TempDir dir;
  // The uncapped crop at strength 10 must exceed 1 percent, so that the 0.5 cap below actually
  // lowers it instead of passing unused.
  const double free = json_number(stabilize(dir.file("free.mp4"), {"--strength", "10"}), "crop_percent");
  ASSERT_GT(free, 1.0);
  // The cap is checked in both the smooth and the optical mode, each writing to its own file.
  for (const char *mode : {"smooth", "optical"}) {
    const std::string capped = stabilize(dir.file(std::string(mode) + ".mp4"),
                                         {"--strength", "10", "--mode", mode, "--max-crop", "0.5"});
    EXPECT_LE(json_number(capped, "crop_percent"), 0.5) << mode;
  }
  // Only a successful run with a positive crop is required here; the library would refuse a
  // horizon value it does not know.
  EXPECT_GT(json_number(stabilize(dir.file("held.mp4"), {"--mode", "optical", "--horizon", "lock"}), "crop_percent"),
            0.0);
}

TEST(VstabStabilizeOptions, StrengthChangesTheCrop) {
  TempDir dir;
  // Same clip, strength 0 against 10: the stronger setting must crop more.
  double gentle = json_number(stabilize(dir.file("s0.mp4"), {"--strength", "0"}), "crop_percent");
  double strong = json_number(stabilize(dir.file("s10.mp4"), {"--strength", "10"}), "crop_percent");
  EXPECT_GT(strong, gentle);
}

TEST(VstabStabilizeOptions, NoAudioLeavesOneStream) {
  TempDir dir;
  // By default the AAC track is kept, giving 2 streams; --no-audio leaves only the video stream.
  stabilize(dir.file("with.mp4"), {});
  stabilize(dir.file("without.mp4"), {"--no-audio"});
  EXPECT_EQ(read_video(dir.file("with.mp4")).streams, 2);
  EXPECT_EQ(read_video(dir.file("without.mp4")).streams, 1);
}

TEST(VstabStabilizeOptions, NoSharpenChangesThePictures) {
  TempDir dir;
  // Both runs use strength 4, so sharpening is the only difference between the two outputs.
  stabilize(dir.file("sharp.mp4"), {"--strength", "4"});
  stabilize(dir.file("soft.mp4"), {"--strength", "4", "--no-sharpen"});
  // The width and height are written by each read and not compared; only the luma planes matter
  // here.
  int width = 0;
  int height = 0;
  auto sharp = read_luma_frames(dir.file("sharp.mp4"), &width, &height);
  auto soft = read_luma_frames(dir.file("soft.mp4"), &width, &height);
  // Both outputs must hold all 30 frames, so the PSNR covers the whole clip.
  ASSERT_EQ(sharp.size(), 30u);
  ASSERT_EQ(soft.size(), 30u);
  // A PSNR at or above 99 dB counts as identical pictures; anything below means --no-sharpen
  // changed them.
  EXPECT_LT(luma_psnr(sharp, soft), 99.0);
}

TEST(VstabStabilizeOptions, FormatChoosesTheContainerWhateverTheName) {
  TempDir dir;
  // The output name has no extension, so only --format mkv can choose Matroska; the demuxer
  // reports it as "matroska,webm", with video and audio both kept.
  EXPECT_EQ(json_number(stabilize(dir.file("out"), {"--format", "mkv"}), "frames"), 30);
  VideoReadback rb = read_video(dir.file("out"));
  EXPECT_EQ(rb.format, "matroska,webm");
  EXPECT_EQ(rb.codec, "h264");
  EXPECT_EQ(rb.streams, 2);
  EXPECT_EQ(rb.decode_errors, 0);
}

// vstab keeps the tags and puts the index first unless told otherwise.
TEST(VstabStabilizeOptions, TagsAndFaststartByDefault) {
  TempDir dir;
  // The source is composed from the shaky clip: its video, its audio tagged language deu, and a
  // container title tag.
  ComposeSpec recipe;
  recipe.out_path = dir.file("tagged.mp4");
  recipe.streams = {{shaky_clip_with_audio(), 0, {}}, {shaky_clip_with_audio(), 1, {{"language", "deu"}}}};
  recipe.tags = {{"title", "Harbour walk"}};
  std::string error;
  ASSERT_TRUE(compose_media(recipe, &error)) << error;
  const struct {
    std::vector<std::string> options;
    bool tags, index_first;
  } cases[] = {{{}, true, true}, {{"--no-metadata"}, false, true}, {{"--no-faststart"}, true, false}};
  for (const auto &c : cases) {
    // &c - cases is the case's index (0, 1, 2), which gives each output a name of its own.
    const std::string out = dir.file("out" + std::to_string(&c - cases) + ".mp4");
    std::vector<std::string> args = {"stabilize", recipe.out_path, out, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    TempDir tmp;
    ProgramResult run = vstab(args, {"TMPDIR=" + tmp.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    MediaInfo info = media_info(out);
    EXPECT_EQ(info.tag("title"), c.tags ? "Harbour walk" : "");
    // When the metadata is stripped, the audio stream's language reads "und".
    EXPECT_EQ(info.streams.at(1).tag("language"), c.tags ? "deu" : "und");
    std::vector<std::string> boxes = mp4_boxes(out);
    // moov before mdat means the index sits at the front of the file.
    EXPECT_EQ(box_position(boxes, "moov") < box_position(boxes, "mdat"), c.index_first);
  }
}

// vstab keeps every audio track, copied; the options bring back the
// library's choice.
TEST(VstabStabilizeOptions, EveryAudioTrackCopiedByDefault) {
  TempDir dir;
  ComposeSpec recipe;
  recipe.out_path = dir.file("two_tracks.mkv");
  // The source holds the 12-frame clip's video and AC-3 track, then the AAC track of the shaky
  // clip: two audio tracks with different codecs.
  ClipSpec ac3 = small_clip(12);
  ac3.audio_codec = "ac3";
  const std::string clip = make_clip("vstab_tracks_ac3.mkv", ac3);
  recipe.streams = {{clip, 0, {}}, {clip, 1, {}}, {shaky_clip_with_audio(), 1, {}}};
  std::string error;
  ASSERT_TRUE(compose_media(recipe, &error)) << error;
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> audio;
  } cases[] = {{{}, {"ac3", "aac"}},
               {{"--audio", "first"}, {"ac3"}},
               {{"--audio-codec", "aac"}, {"aac", "aac"}},
               {{"--audio", "first", "--audio-codec", "aac"}, {"aac"}}};
  for (const auto &c : cases) {
    const std::string out = dir.file("out" + std::to_string(&c - cases) + ".mkv");
    std::vector<std::string> args = {"stabilize", recipe.out_path, out, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    TempDir tmp;
    ProgramResult run = vstab(args, {"TMPDIR=" + tmp.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    MediaInfo info = media_info(out);
    std::vector<std::string> audio;
    for (const StreamInfo &s : info.streams)
      if (s.type == "audio") audio.push_back(s.codec);
    EXPECT_EQ(audio, c.audio);
  }
}

// vstab keeps the subtitles in the text format the container holds, and
// says on a line of its own what a container could not keep.
TEST(VstabStabilizeOptions, SubtitlesByDefaultAndWhatWasLeftOut) {
  TempDir dir;
  ComposeSpec recipe;
  recipe.out_path = dir.file("subtitled.mkv");
  // Video and audio come from the shaky clip, plus one cue from 0.1 to 0.5 s. The source's
  // subtitle track is subrip, as the .avi line below names it.
  recipe.streams = {{shaky_clip_with_audio(), 0, {}}, {shaky_clip_with_audio(), 1, {}}};
  recipe.cues = {{0.1, 0.5, "Hello"}};
  std::string error;
  ASSERT_TRUE(compose_media(recipe, &error)) << error;
  const struct {
    const char *output;
    std::vector<std::string> options;
    const char *subtitles;  // the output's subtitle codec, "" none
    const char *line;       // printed after the result, "" none
  } cases[] = {
      {"out.mp4", {}, "mov_text", ""},
      {"none.mp4", {"--no-subtitles"}, "", ""},
      {"out.avi", {}, "", "  kept 0 of 1 subtitle track: track 1 (subrip) does not fit .avi\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir.file(c.output);
    std::vector<std::string> args = {"stabilize", recipe.out_path, out, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    TempDir tmp;
    ProgramResult run = vstab(args, {"TMPDIR=" + tmp.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string codec;
    for (const StreamInfo &s : media_info(out).streams)
      if (s.type == "subtitle") codec = s.codec;
    EXPECT_EQ(codec, c.subtitles);
    // The first stdout line is the result, printed even with --quiet. Everything after it must
    // equal c.line exactly, so the empty cases prove that no extra line was printed.
    const std::size_t first_line = run.out.find('\n');
    ASSERT_NE(first_line, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(first_line + 1), c.line);
  }
}

TEST(VstabStabilizeOptions, ModeOpticalIsAccepted) {
  TempDir dir;
  std::string report = stabilize(dir.file("optical.mp4"), {"--mode", "optical"});
  EXPECT_EQ(json_number(report, "frames"), 30);
}

// vstab's default is the optical mode at the strength the measured shake
// suggests, named in the summary line and the --json report; the smooth
// mode takes the analysis's suggestion.
TEST(VstabStabilizeOptions, TheDefaultIsTheOpticalModeAtTheStrengthOfTheMeasuredShake) {
  TempDir tmp;
  TempDir dir;
  // The plain run prints the human summary. The second run on the same clip gives the --json
  // report and a report directory, and the strength in both is expected to match the summary's.
  ProgramResult plain = vstab({"stabilize", shaky_clip_with_audio(), dir.file("plain.mp4")}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string report = stabilize(dir.file("out.mp4"), {"--report", dir.file("report")});
  EXPECT_EQ(json_string(report, "mode"), "optical");
  const int strength = static_cast<int>(json_number(report, "strength"));
  EXPECT_NE(plain.out.find(", optical mode, strength " + std::to_string(strength) + ", "), std::string::npos)
      << plain.out;
  // plan.csv must begin with "# mode=optical strength=N ", with the same N the report gives.
  EXPECT_EQ(read_file(dir.file("report/plan.csv")).rfind("# mode=optical strength=" + std::to_string(strength) + " ", 0),
            0u);
  // The plain run used this tmp; stabilize() uses its own.
  EXPECT_TRUE(tmp.names().empty());

  ProgramResult analysis = vstab({"analyze", "--json", shaky_clip_with_audio()}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(analysis.status, 0) << analysis.err;
  // With no --strength, the smooth mode must use exactly the strength that analyze --json suggests
  // for the same clip.
  const int suggested = static_cast<int>(json_number(analysis.out, "suggested_strength"));
  const std::string smooth = stabilize(dir.file("smooth.mp4"), {"--mode", "smooth"});
  EXPECT_EQ(json_string(smooth, "mode"), "smooth");
  EXPECT_EQ(json_number(smooth, "strength"), suggested);
}

// Paths go into the options as JSON strings: quotes, backslashes and
// control characters arrive as they are.
TEST(VstabStabilizeOptions, PathsWithQuotesAndBackslashesReachTheLibraryIntact) {
  TempDir tmp;
  TempDir dir;
  ProgramResult analysis = vstab({"analyze", "--json", shaky_clip_with_audio()}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(analysis.status, 0) << analysis.err;
  // The name holds quotes, backslashes and a tab. The analysis's transforms file is copied there
  // and passed with --transforms; 30 frames shows the library read it through that name.
  std::string odd = dir.file("say \"hi\" \\ back\\slash\ttab.trf");
  write_file(odd, read_file(json_string(analysis.out, "transforms_path")));
  std::string report = stabilize(dir.file("odd.mp4"), {"--transforms", odd, "--strength", "3"});
  EXPECT_EQ(json_number(report, "frames"), 30);
}

}  // namespace

namespace {

// By default vstab keeps a ten-bit HDR input ten-bit and HDR, in HEVC; an
// 8-bit input stays 8-bit H.264. --codec, --bit-depth, --crf, --bitrate and
// --preset reach the library.
TEST(VstabStabilizeOptions, EncodingFollowsTheSourceUnlessToldOtherwise) {
  // The HDR source is 12 frames of 10-bit HEVC with PQ transfer, HDR side data and shake 3.
  ClipSpec hdr = small_clip(12);
  hdr.video_codec = "hevc";
  hdr.pix_fmt = "yuv420p10le";
  hdr.transfer = "pq";
  hdr.hdr_side_data = true;
  hdr.shake = 3;
  const std::string hdr_clip = make_clip("vstab_hdr10.mp4", hdr);
  TempDir dir;
  // Each call gets its own TMPDIR, writes into dir, and returns the stream facts read back from
  // the output.
  auto run = [&](const std::string &input, const std::string &out, std::vector<std::string> options) {
    TempDir tmp;
    std::vector<std::string> args = {"stabilize", input, dir.file(out), "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult result = vstab(args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    return read_stream_facts(dir.file(out));
  };
  // ultrafast keeps the encode short. By default the output stays HEVC at 10 bits, with PQ
  // (AVCOL_TRC_SMPTE2084) and display side data kept.
  StreamFacts kept = run(hdr_clip, "kept.mp4", {"--preset", "ultrafast"});
  EXPECT_EQ(kept.codec, "hevc");
  EXPECT_EQ(kept.pix_fmt, "yuv420p10le");
  EXPECT_EQ(kept.transfer, AVCOL_TRC_SMPTE2084);
  EXPECT_TRUE(kept.has_display);
  // --bit-depth 8 alone switches the codec to H.264 at yuv420p.
  StreamFacts flat = run(hdr_clip, "flat.mp4", {"--bit-depth", "8", "--crf", "30", "--preset", "ultrafast"});
  EXPECT_EQ(flat.codec, "h264");
  EXPECT_EQ(flat.pix_fmt, "yuv420p");
  // --codec h264 without --bit-depth keeps the source's 10 bits, giving 10-bit H.264.
  StreamFacts high10 = run(hdr_clip, "high10.mkv", {"--codec", "h264", "--preset", "ultrafast"});
  EXPECT_EQ(high10.codec, "h264");
  EXPECT_EQ(high10.pix_fmt, "yuv420p10le");
  // The 8-bit source stays 8-bit H.264. 2.5M against 150k is about 16.7 times the rate, and the
  // output must be more than 3 times larger.
  StreamFacts plain = run(shaky_clip_with_audio(), "plain.mp4", {"--bitrate", "150k"});
  StreamFacts rich = run(shaky_clip_with_audio(), "rich.mp4", {"--bitrate", "2.5M"});
  EXPECT_EQ(plain.codec, "h264");
  EXPECT_EQ(plain.pix_fmt, "yuv420p");
  EXPECT_GT(rich.size_bytes, plain.size_bytes * 3);
}

TEST(VstabStabilizeOptions, BadEncodingArgumentsAreUsageErrors) {
  // Each case is out of range or malformed; the last one gives --crf and --bitrate together.
  // in.mp4 does not exist, so status 2 shows the arguments are checked before any input is opened.
  const std::vector<std::vector<std::string>> cases = {
      {"--codec", "vp9"},     {"--bit-depth", "12"}, {"--crf", "52"},          {"--crf", "x"},
      {"--bitrate", "0"},     {"--bitrate", "8G"},   {"--bitrate", "fast"},    {"--preset", "quick"},
      {"--crf", "20", "--bitrate", "1M"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"stabilize", "in.mp4", dir.file("out.mp4")};
    args.insert(args.end(), c.begin(), c.end());
    ProgramResult result = vstab(args);
    EXPECT_EQ(result.status, 2) << c[0] << " " << c[1];
    // The error must name the offending option, c[0].
    EXPECT_NE(result.err.find(c[0]), std::string::npos) << result.err;
    EXPECT_TRUE(dir.names().empty());
  }
}

}  // namespace
