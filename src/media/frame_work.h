// What a pass does with the frames the frame source reads, and a stage that
// stands between the decoder and that work.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

// What a pass does with the frames of its input.
class FrameWork {
 public:
  // One decoded frame, in the decoder's order, with its best-effort
  // timestamp in the video stream's time base (AV_NOPTS_VALUE when it has
  // none). The frame stays the source's and is valid during the call only.
  // False takes no further frame: the reading ends after this packet.
  virtual bool take_frame(const AVFrame *frame, std::int64_t timestamp) = 0;

  // A packet of another stream than the video, in the file's order; it
  // stays the source's. Ignored unless the work wants it.
  virtual void take_other_packet(const AVPacket *packet) { (void)packet; }

  // Asked after every packet: false ends the reading there (the work failed,
  // or it has what it needs).
  virtual bool wants_more() { return true; }

 protected:
  ~FrameWork() = default;
};

// A stage between the decoder and the work (a deinterlacer, say): it takes
// every decoded frame and hands the frames it makes to `next`.
class FrameFilter {
 public:
  // One decoded frame with its timestamp, or null at the end of the input,
  // when the stage hands on whatever it still holds. False when `next`
  // declined a frame (or the stage cannot go on): the reading ends.
  virtual bool filter(const AVFrame *frame, std::int64_t timestamp, FrameWork &next) = 0;

 protected:
  ~FrameFilter() = default;
};
