// Text subtitles in a format the output's container does not hold, turned
// into one it does: each cue decoded and encoded again (SubRip or ASS into
// MP4's and MOV's mov_text, mov_text into Matroska's SubRip, anything into
// WebM's WebVTT), on its own times moved onto the output's time line.
// Subtitles the container holds as they are go through a CopiedTrack.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/containers.h"
#include "media/ffmpeg_holders.h"
#include "mux/output_track.h"

// The text format a text subtitle stream coded with `codec` becomes in
// `container`: the first text format of the container's list that FFmpeg
// can encode, when FFmpeg can decode `codec`. AV_CODEC_ID_NONE when the
// stream is not text (pictures of subtitles cannot be converted) or the
// container holds no text format.
AVCodecID subtitle_conversion(const Container &container, AVCodecID codec);

class ConvertedSubtitleTrack final : public OutputTrack {
 public:
  // `input` is the input's subtitle stream, `input_video` its video stream
  // (may be null); both must outlive the track. `target` comes from
  // subtitle_conversion.
  ConvertedSubtitleTrack(const AVStream *input, const AVStream *input_video, AVCodecID target);

  int input_index() const override { return input_->index; }

  // Opens the decoder and the encoder (the encoder's header, the styles,
  // comes from the decoder) and adds the stream; leaves the track out when
  // either will not open.
  void add_stream(Muxer &muxer) override;
  bool has_stream() const override { return stream_ != nullptr; }
  const char *start(ErrorCause *) override { return nullptr; }

  // A cue that cannot be decoded or encoded is left out; one that ends
  // before the output's start too, one that begins before it is shortened.
  // A failed write marks the output failed.
  void write(Muxer &muxer, const VideoClock &clock, const AVPacket *packet) override;
  void finish(Muxer &, const VideoClock &) override {}

 private:
  const AVStream *input_;
  const AVStream *input_video_;
  AVCodecID target_;
  CodecContextPtr decoder_;
  CodecContextPtr encoder_;
  AVStream *stream_ = nullptr;
};
