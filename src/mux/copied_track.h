// A stream of the input written into the output packet for packet, as it is:
// its codec parameters copied, its timestamps moved onto the output's time
// line (the input time of the output's first video frame is 0).
#pragma once

#include "mux/output_track.h"

class CopiedTrack final : public OutputTrack {
 public:
  // `input` is the input's stream, `input_video` its video stream (may be
  // null); both must outlive the track.
  CopiedTrack(const AVStream *input, const AVStream *input_video);

  int input_index() const override { return input_->index; }

  // Leaves the track out when the container cannot hold its codec.
  void add_stream(Muxer &muxer) override;
  bool has_stream() const override { return stream_ != nullptr; }
  const char *start(ErrorCause *) override { return nullptr; }

  // Packets that would lie before the output's start are left out (a
  // subtitle cue that lasts past it is shortened instead), and so are
  // packets whose decode time does not move on from the last one written;
  // a failed write marks the output failed.
  void write(Muxer &muxer, const VideoClock &clock, const AVPacket *packet) override;
  void finish(Muxer &, const VideoClock &) override {}

 private:
  const AVStream *input_;
  const AVStream *input_video_;
  bool after_last_written(const AVPacket *packet, bool cue);

  AVStream *stream_ = nullptr;
  std::int64_t last_dts_ = AV_NOPTS_VALUE;  // in the output stream's time base
};
