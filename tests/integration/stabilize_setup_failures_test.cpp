// The ways a stabilization fails while it sets itself up: the input, the
// optical mode's measuring pass, the output's file and header, the decoders
// opened once the output exists, and the last step, the new file taking the
// output path's place. Each reports its message and leaves nothing behind:
// an earlier file at the output path stays as it was, and no temporary file
// is left beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/analysis_pass.h"
#include "pipeline/stabilize_pass.h"
#include "support/pass_runs.h"
#include "support/clips.h"
#include "support/test_support.h"

namespace {

// A small clip in AVI with PCM audio, whose stream headers the rows patch:
// in AVI each stream's "strf" chunk holds its codec's description (for
// video a BITMAPINFOHEADER, for audio a WAVEFORMATEX).
ClipSpec avi_clip(const char *video_codec) {
  ClipSpec clip_spec = small_clip(12);
  clip_spec.shake = 2;
  clip_spec.video_codec = video_codec;
  clip_spec.audio_codec = "pcm";
  clip_spec.audio_rate = 44100;
  return clip_spec;
}

enum Stream { kVideo = 0, kAudio = 1 };

// A copy of `clip` with `bytes` written at `offset` into the strf chunk of
// `stream` (the clip's video comes first, its audio second).
std::string patched_avi(const std::string &clip, const std::string &path, Stream stream, std::size_t offset,
                        const std::string &bytes) {
  std::string data = read_file(clip);
  std::size_t strf = data.find("strf");
  if (stream == kAudio && strf != std::string::npos) strf = data.find("strf", strf + 4);
  if (strf == std::string::npos) return {};
  data.replace(strf + 8 + offset, bytes.size(), bytes);
  write_file(path, data);
  return path;
}

// Offsets in a BITMAPINFOHEADER and a WAVEFORMATEX.
constexpr std::size_t kBitCount = 14, kCompression = 16;
constexpr std::size_t kChannels = 2;

std::string le16(int v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }

}  // namespace

TEST(StabilizeSetupFailures, EachReportsItsMessageAndLeavesNothing) {
  const std::string h264 = make_clip("setup_h264.avi", avi_clip("h264-nob"));
  const std::string raw = make_clip("setup_raw.avi", avi_clip("rawvideo"));
  TempDir inputs;  // the patched inputs and the camera path of the clips (160x120, 12 frames)
  TempDir dir;     // where the outputs go
  const std::string in = inputs.path();
  const std::string trf = in + "/clip.trf";
  ASSERT_EQ(analyze_into(h264, trf, in + "/clip.json").outcome, PassOutcome::Done);

  // An unknown video codec, with audio beside it: the container still
  // gives the stream's size, so the job opens its output before it finds
  // no decoder.
  const std::string no_decoder = patched_avi(h264, in + "/unknown_codec.avi", kVideo, kCompression, "ZZZZ");
  // Raw video whose pixel format nothing names (no code, 13 bits a pixel):
  // the decoder exists and refuses to open.
  const std::string bad_raw =
      patched_avi(patched_avi(raw, in + "/raw13.avi", kVideo, kCompression, std::string(4, '\0')),
                  in + "/raw13.avi", kVideo, kBitCount, le16(13));
  // Audio with no channels: its decoder refuses to open.
  const std::string mute = patched_avi(h264, in + "/no_channels.avi", kAudio, kChannels, le16(0));
  ClipSpec audio_only = avi_clip("h264");
  audio_only.video = false;
  audio_only.audio_codec = "aac";
  const std::string no_video = make_clip("setup_audio_only.m4a", audio_only);
  ASSERT_FALSE(no_decoder.empty() || bad_raw.empty() || mute.empty());

  write_file(dir.file("file.txt"), "a regular file");
  const std::string long_name = dir.file(std::string(300, 'n') + ".mp4");

  struct Case {
    const char *name;
    std::string input;
    std::string output;
    bool optical;
    std::string job;      // the job's message
    std::string process;  // the process-wide one ("" none)
  } cases[] = {
      {"the input is missing", in + "/missing.avi", dir.file("out.mp4"), false,
       "open input: No such file or directory", "open input: No such file or directory"},
      {"the input has no video", no_video, dir.file("out.mp4"), false, "no video stream", "no video stream"},
      {"the optical mode finds no decoder for its measuring pass", no_decoder, dir.file("out.mkv"), true,
       "no decoder", ""},
      {"the output's directory is a regular file", h264, dir.file("file.txt/out.mp4"), false,
       "cannot open output file " + dir.file("file.txt/out.mp4"),
       "cannot open output file " + dir.file("file.txt/out.mp4")},
      {"the container cannot hold the video (WebM holds no H.264)", h264, dir.file("out.webm"), false,
       "output format webm cannot hold h264 video", "output format webm cannot hold h264 video"},
      {"no decoder for the video", no_decoder, dir.file("out.mkv"), false, "no decoder", ""},
      {"the video decoder does not open", bad_raw, dir.file("out.mkv"), false, "vdec open failed", ""},
      {"the audio decoder does not open", mute, dir.file("out.mkv"), false, "adec open failed", ""},
      // The file beside it gets a shortened name and the whole video; only
      // the last step, renaming it over the output path, meets the limit.
      {"an output name longer than the file system takes", h264, long_name, false,
       "cannot replace output file " + long_name, "cannot replace output file " + long_name},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier file wherever the output path can hold one.
    write_file(c.output, "an earlier file");
    const bool earlier = file_exists(c.output);
    const std::vector<std::string> before = dir.names();

    StabilizeResult r = stabilize_into(c.input, c.output, trf, JobControl{}, c.optical);
    EXPECT_EQ(r.outcome, PassOutcome::Failed);
    EXPECT_EQ(std::string(r.error.job), c.job);
    EXPECT_EQ(std::string(r.error.process), c.process);
    if (earlier)
      EXPECT_TRUE(read_file(c.output) == "an earlier file");
    else
      EXPECT_FALSE(file_exists(c.output));
    EXPECT_EQ(dir.names(), before);
    std::remove(c.output.c_str());
  }
}
