// The container of a stabilization: the table agrees with FFmpeg's muxers,
// the "format" option chooses it whatever the output's name, and a container
// that cannot hold the video fails the job before the input is read.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/containers.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/pass_runs.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

AVMediaType media_type(TrackKind kind) {
  switch (kind) {
    case TrackKind::kVideo: return AVMEDIA_TYPE_VIDEO;
    case TrackKind::kAudio: return AVMEDIA_TYPE_AUDIO;
    case TrackKind::kSubtitle: return AVMEDIA_TYPE_SUBTITLE;
  }
  return AVMEDIA_TYPE_UNKNOWN;
}

// Every muxer exists, and every codec listed is a codec of its kind that the
// muxer takes, wherever FFmpeg can say (a muxer with a codec tag table or a
// query of its own; MPEG-TS has neither).
TEST(ContainerTable, AgreesWithFFmpegsMuxers) {
  int answered = 0;
  for (const Container &c : containers()) {
    SCOPED_TRACE(c.extension);
    const AVOutputFormat *muxer = av_guess_format(c.muxer, nullptr, nullptr);
    ASSERT_NE(muxer, nullptr);
    EXPECT_STREQ(muxer->name, c.muxer);
    const struct {
      TrackKind kind;
      const char *const *codecs;
    } lists[] = {{TrackKind::kVideo, c.video_codecs},
                 {TrackKind::kAudio, c.audio_codecs},
                 {TrackKind::kSubtitle, c.subtitle_codecs}};
    for (const auto &list : lists) {
      for (const char *const *name = list.codecs; *name != nullptr; ++name) {
        const AVCodecDescriptor *codec = avcodec_descriptor_get_by_name(*name);
        ASSERT_NE(codec, nullptr) << *name;
        EXPECT_EQ(codec->type, media_type(list.kind)) << *name;
        int r = avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL);
        if (r < 0) continue;  // the muxer cannot tell
        ++answered;
        EXPECT_EQ(r, 1) << *name;
      }
    }
  }
  EXPECT_GT(answered, 30);
  // And where the table says no, so does FFmpeg: the reason WebM is refused.
  EXPECT_EQ(avformat_query_codec(av_guess_format("webm", nullptr, nullptr), AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL),
            0);
}

struct Stabilized {
  int ok = 0;
  std::string error;
};

Stabilized stabilize(const std::string &input, const std::string &output, const std::string &options) {
  Stabilized s;
  const char *json = nullptr;
  s.ok = videostabilizer_stabilize(input.c_str(), output.c_str(), options.c_str(), &json);
  s.error = videostabilizer_last_error();
  return s;
}

TEST(OutputContainer, TheFormatOptionChoosesTheContainerWhateverTheName) {
  const std::string clip = make_clip("format_option.mp4", small_clip(12));
  TempDir dir;
  const std::string trf = dir.file("clip.trf");
  ASSERT_EQ(analyze_into(clip, trf, dir.file("clip.json")).outcome, PassOutcome::Done);
  const struct {
    const char *name, *format, *demuxer;
  } cases[] = {
      {"out", "mkv", "matroska,webm"},
      {"out.mp4", "TS", "mpegts"},
      {"out.gif", "mov", "mov,mp4,m4a,3gp,3g2,mj2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(c.name);
    Stabilized s = stabilize(clip, out, std::string("{\"format\":\"") + c.format + "\",\"transforms\":\"" + trf + "\"}");
    ASSERT_EQ(s.ok, 1) << s.error;
    VideoReadback rb = read_video(out);
    EXPECT_EQ(rb.format, c.demuxer);
    EXPECT_EQ(rb.codec, "h264");
    EXPECT_EQ(rb.frames, 12);
    EXPECT_EQ(rb.decode_errors, 0);
  }
}

TEST(OutputContainer, AFormatOutsideTheTableRefusesTheStart) {
  TempDir dir;
  const std::string out = dir.file("out.mp4");
  for (const char *value : {"\"gif\"", "\"\"", "\".mkv\"", "\"matroska\"", "3", "null", "[\"mkv\"]"}) {
    const std::string options = std::string("{\"format\":") + value + "}";
    EXPECT_EQ(videostabilizer_stabilize_start("in.mp4", out.c_str(), options.c_str()), -1) << value;
    EXPECT_STREQ(videostabilizer_last_error(), "bad option format") << value;
  }
  EXPECT_TRUE(dir.names().empty());
}

// The job fails at once, before the transforms are looked at (they do not
// exist here) and before any measuring pass: nothing of the input is
// decoded for an output that could not be written.
TEST(OutputContainer, AContainerThatCannotHoldTheVideoFailsBeforeTheInputIsRead) {
  const std::string clip = make_clip("format_refused.mp4", small_clip(12));
  TempDir dir;
  const std::string message = "output format webm cannot hold h264 video";
  for (bool optical : {false, true}) {
    StabilizeResult r = stabilize_into(clip, dir.file("out.webm"), dir.file("missing.trf"), JobControl{}, optical);
    EXPECT_EQ(r.outcome, PassOutcome::Failed);
    EXPECT_EQ(std::string(r.error.job), message);
    EXPECT_EQ(std::string(r.error.process), message);
    EXPECT_EQ(r.error.cause.kind, ErrorCause::BadRequest);
  }
  Stabilized s = stabilize(clip, dir.file("out.mp4"), "{\"format\":\"webm\"}");
  EXPECT_EQ(s.ok, 0);
  EXPECT_EQ(s.error, message);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
