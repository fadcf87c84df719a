// The encoded video of an output: stream 0, its encoder, and the timestamps
// the rendered frames are encoded with.
#pragma once

#include <cstdint>

#include "base/containers.h"
#include "media/ffmpeg_holders.h"
#include "mux/encoder_settings.h"
#include "mux/muxer.h"
#include "mux/output_track.h"
#include "mux/video_timing.h"

// What the video track is made from: the input's facts, the timing the
// container allows for them, and the encoder settings.
struct VideoTrackSettings {
  OutputVideoParams input;
  OutputTiming timing;
  EncoderSettings encoder;
};

// The library's video track for `input` in `container`: the timing of
// choose_output_timing (constant rate where the container needs it) and
// default_encoder_settings. The job's options change `encoder` afterwards.
VideoTrackSettings video_track_settings(const OutputVideoParams &input, const Container &container);

class VideoTrack {
 public:
  // Opens the encoder from settings.encoder (with the parameter sets in the
  // header when the container wants them). False with the message of
  // open_video_encoder in the muxer's error.
  bool open_encoder(const Muxer &muxer, const VideoTrackSettings &settings);

  // Adds stream 0 to the muxer's context, with the input's aspect ratio,
  // frame rate and display matrix. False with "no output stream" (the job's
  // text only) or "oom".
  bool add_stream(Muxer &muxer);

  // Encodes one frame of the frame loop and writes the packets that come
  // out. `frame` is YUV420P at the encoder's size; its pts is set here from
  // `input_pts`, the decoded frame's best-effort timestamp in the input
  // stream's time base (or AV_NOPTS_VALUE). Returns false when the encoder
  // refused the frame: the output is marked failed and the loop must stop at
  // once. A failed write also marks it (with "write frame failed: <the
  // system's reason>" in the process-wide text) but returns true: the loop
  // finishes its input packet first.
  bool write_frame(Muxer &muxer, AVFrame *frame, std::int64_t input_pts);

  // Encodes the one frame the decoder gives when drained at end of input.
  // A refusal marks the output failed without a message, a failed write as
  // in the loop; the frame counter is not advanced. True when the encoder
  // took the frame.
  bool write_last_frame(Muxer &muxer, AVFrame *frame, std::int64_t input_pts);

  // Drains the encoder at end of input; a failed write marks the output
  // failed, as in the loop.
  void flush(Muxer &muxer);

  // Length of the video written so far, in seconds: from the first frame's
  // time to the end of the last one (one frame duration after its time).
  double written_seconds() const;

  VideoClock clock() const { return VideoClock{start_pts_, input_time_base_}; }

  void release();

  AVCodecContext *encoder() const { return encoder_.get(); }
  AVStream *stream() const { return stream_; }
  const OutputTiming &timing() const { return timing_; }
  std::int64_t start_pts() const { return start_pts_; }
  std::int64_t submitted() const { return submitted_; }

 private:
  struct Placement;
  Placement place_frame(std::int64_t input_pts) const;
  void frame_taken(Placement at, std::int64_t input_pts);
  bool write_packet(Muxer &muxer);
  void drain(Muxer &muxer);

  CodecContextPtr encoder_;
  AVStream *stream_ = nullptr;
  OutputVideoParams input_;
  OutputTiming timing_;
  HdrMetadata hdr_;  // put on the stream: the encoder's, for a deep output
  AVRational input_time_base_{0, 1};  // the input video stream's time base

  std::int64_t submitted_ = 0;  // frames accepted by the encoder in the loop

  // The input timestamp that output time 0 stands for: set by the first
  // frame that has a timestamp; AV_NOPTS_VALUE until then.
  std::int64_t start_pts_ = AV_NOPTS_VALUE;
  // Timestamp state of the frames (encoder time base).
  std::int64_t last_pts_ = AV_NOPTS_VALUE;  // the previous frame's timestamp
  std::int64_t origin_ = AV_NOPTS_VALUE;    // input timestamp of output 0 for the next frame's placement
};
