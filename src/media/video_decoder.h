// The decoder of an input's video stream, which the frame source runs for
// every pass so that they all see the same frames: set-up from the stream's
// parameters, every frame a packet gives, and the complete drain at the end
// of the input.
#pragma once

#include <cstdint>

#include "media/ffmpeg_holders.h"

enum class VideoDecoderStatus { Ok, NoDecoder, NoMemory, OpenFailed };

// How closely a decoder reconstructs the pictures: Full, as the codec
// defines them; Measuring, for motion measurement only, may leave out the
// in-loop deblocking filter and take the codec's faster shortcuts (the
// blocks' edges soften less; the content does not move).
enum class DecodeDetail { Full, Measuring };

// How many frames a decoder works on at once (FFmpeg's frame threads).
// Codec: FFmpeg's own choice, one more than the processors, for a pass whose
// frames go on to heavy work of its own (the render's warp and encoder keep
// the processors busy). Ample: twice the processors and one, for a pass that
// does little with each frame but decode it: the frames that wait on their
// references leave the processors idle unless others are in flight (with
// three threads and a reference picture every third frame, every reference
// lands on the same thread and the other two wait for it).
enum class DecodeThreads { Codec, Ample };

// The frame threads a decoder opened with `threads` gets (0: FFmpeg's choice).
int decoder_thread_count(DecodeThreads threads);

class VideoDecoder {
 public:
  // Opens a decoder for `stream`'s codec with `threads` frame threads: every
  // frame is taken and the decoder drained completely, so the delay of frame
  // threads loses nothing, and their number changes no picture.
  VideoDecoderStatus open(const AVStream *stream, DecodeDetail detail = DecodeDetail::Full,
                          DecodeThreads threads = DecodeThreads::Codec);

  // Sends one packet (null: the end of the input, which drains the decoder)
  // and hands every frame the decoder then has ready to
  // on_frame(const AVFrame *frame, std::int64_t best_effort_timestamp), which
  // returns false to stop taking frames. A packet the decoder refuses is
  // skipped (damaged data), its frames are simply not there. Returns false
  // when on_frame stopped.
  template <typename OnFrame>
  bool decode(const AVPacket *packet, OnFrame &&on_frame) {
    send(packet);
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
      bool go_on = on_frame(static_cast<const AVFrame *>(frame_.get()), frame_->best_effort_timestamp);
      av_frame_unref(frame_.get());
      if (!go_on) return false;
    }
    return true;
  }

  // Frees the frame and the decoder (also done on destruction).
  void release();

 private:
  void send(const AVPacket *packet);

  CodecContextPtr context_;
  FramePtr frame_;
};
