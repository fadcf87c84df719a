// A track of an output beside its video: one stream of the container, fed
// from one stream of the input. Two kinds exist: an encoded track decodes
// the input's packets and encodes them again (EncodedAudioTrack), a copied
// track writes them as they are (CopiedTrack).
//
// The Output calls a track at four moments: when the container's streams are
// made (before the header), once before the first packet (after the input's
// video decoder is set up), for every input packet of its stream, and at the
// end of the input (after the video encoder is drained, before the trailer).
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

#include "mux/audio_timeline.h"
#include "mux/muxer.h"

// Where the output's time 0 lies on the input's video time line: what a
// track needs to place its packets beside the video.
struct VideoClock {
  // The input video timestamp that output time 0 stands for: the first
  // encoded frame's; AV_NOPTS_VALUE until that frame is encoded.
  std::int64_t start_pts = AV_NOPTS_VALUE;
  AVRational time_base{0, 1};  // the input video stream's
};

// What is known of the output's start: the clock's, and the start time,
// time base and reorder depth of `input_video` (may be null).
VideoStart video_start(const VideoClock &clock, const AVStream *input_video);

// The input time, in units of `base`, that the output's time 0 stands for:
// once the first frame is encoded, its time (or the video stream's start,
// where that time is only a late guess: see video_origin), before that the
// start of `input_video`; 0 when neither is known. Audio that is encoded
// again is placed by the same rule.
std::int64_t output_origin(const VideoClock &clock, const AVStream *input_video, AVRational base);

// Moves a packet's times `origin` ticks earlier, onto the output's time
// line. False when it would then lie before time 0: the caller leaves it
// out. A subtitle cue (`cue`) that begins before 0 but ends after it begins
// at 0 instead, shortened by as much.
bool move_to_output_time(AVPacket *packet, std::int64_t origin, bool cue);

class OutputTrack {
 public:
  virtual ~OutputTrack() = default;

  // The input stream whose packets the track takes.
  virtual int input_index() const = 0;

  // Adds the track's stream to the container. A track that cannot be set up
  // this way may leave itself out (no stream): the output goes on without it.
  virtual void add_stream(Muxer &muxer) = 0;

  // Whether add_stream gave the track a stream.
  virtual bool has_stream() const = 0;

  // Once before the first packet. Null, or the message the job fails with
  // (its cause in *cause).
  virtual const char *start(ErrorCause *cause) = 0;

  // One input packet of input_index(); the packet stays the caller's.
  virtual void write(Muxer &muxer, const VideoClock &clock, const AVPacket *packet) = 0;

  // End of input: what the track still holds goes out.
  virtual void finish(Muxer &muxer, const VideoClock &clock) = 0;
};
