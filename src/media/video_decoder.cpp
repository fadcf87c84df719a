/*
 * Sets up an FFmpeg decoder for one video stream and feeds it packets. open allocates context_ and
 * frame_, which send and decode use, so it must succeed first; release frees both.
 */
#include "media/video_decoder.h"

#include <algorithm>

#include "platform/cpu.h"

namespace {

// FFmpeg's ceiling for the threads it chooses itself.
constexpr int kMostThreads = 16;

}  // namespace

int decoder_thread_count(DecodeThreads threads) {
  // A thread count of 0 lets FFmpeg pick its own number.
  if (threads == DecodeThreads::Codec) return 0;
  // Example: 4 processors give 9 threads; 12 give 25, capped at 16.
  return std::min(2 * cpu_count() + 1, kMostThreads);
}

VideoDecoderStatus VideoDecoder::open(const AVStream *stream, DecodeDetail detail, DecodeThreads threads) {
  const AVCodecParameters *par = stream->codecpar;
  const AVCodec *codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return VideoDecoderStatus::NoDecoder;
  context_.reset(avcodec_alloc_context3(codec));
  frame_.reset(av_frame_alloc());
  if (!context_ || !frame_) return VideoDecoderStatus::NoMemory;
  if (avcodec_parameters_to_context(context_.get(), par) < 0) return VideoDecoderStatus::NoMemory;
  context_->thread_count = decoder_thread_count(threads);
  // Skipping the loop filter and allowing the fast flag trade exactness for speed.
  if (detail == DecodeDetail::Measuring) {
    context_->skip_loop_filter = AVDISCARD_ALL;
    context_->flags2 |= AV_CODEC_FLAG2_FAST;
  }
  if (avcodec_open2(context_.get(), codec, nullptr) < 0) return VideoDecoderStatus::OpenFailed;
  return VideoDecoderStatus::Ok;
}

void VideoDecoder::send(const AVPacket *packet) {
  int rc = avcodec_send_packet(context_.get(), packet);
  // Send errors never reach the caller; only refusals of non-key packets are logged, at debug
  // level.
  if (rc < 0 && packet && !(packet->flags & AV_PKT_FLAG_KEY)) {
    char text[64];
    av_log(nullptr, AV_LOG_DEBUG, "send_packet: %s\n", av_error_text(rc, text, sizeof text));
  }
}

void VideoDecoder::release() {
  frame_.reset();
  context_.reset();
}
