/*
 * Encodes a preview with `before` scaled into the left half and `after` into the right half of one
 * frame, written as 8-bit H.264 through an Output. open sizes the halves and allocates the single
 * YUV 4:2:0 pair frame. write makes that frame writable, scales both pictures into it, each
 * through its own cached scaler, and hands it to the encoder. release frees the output before the
 * scalers and the frame.
 */
#include "mux/side_by_side.h"

#include <algorithm>

namespace {

constexpr int kMaxHalfWidth = 640;   // the pair: at most 1280 wide
constexpr int kWidthStep = 32;       // each half starts on aligned samples
constexpr int kQuality = 23;         // constant rate factor: a preview, not an archive
constexpr const char *kPreset = "superfast";  // a quick preview beside the output's own encoding

}  // namespace

HalfSize side_by_side_half(int width, int height) {
  HalfSize half;
  // Width is capped at 640, rounded down to a multiple of 32, and never below 32: 1920 gives 640,
  // 500 gives 480, 20 gives 32.
  half.width = std::max(kWidthStep, std::min(width, kMaxHalfWidth) / kWidthStep * kWidthStep);
  const double scaled = static_cast<double>(height) * half.width / std::max(width, 1);
  // Keeps the aspect ratio, rounded to an even height of at least 2: 1920x1080 gives 360; 500x333
  // gives 319.68, then 320.
  half.height = std::max(2, static_cast<int>(scaled / 2.0 + 0.5) * 2);
  return half;
}

bool SideBySide::open(const char *path, const OutputVideoParams &input, JobError *error, const JobControl *control) {
  half_ = side_by_side_half(input.width, input.height);
  OutputVideoParams pair = input;
  pair.width = 2 * half_.width;
  pair.height = half_.height;
  const Container &container = container_for_path(path);
  VideoTrackSettings video = video_track_settings(pair, container);
  EncoderSettings &encoder = video.encoder;
  encoder.codec = AV_CODEC_ID_H264;
  encoder.profile = FF_PROFILE_H264_MAIN;
  encoder.bit_depth = 8;
  encoder.preset = kPreset;
  encoder.rate_control = RateControl::kConstantQuality;
  encoder.quality = kQuality;
  encoder.hdr = HdrMetadata{};
  frame_.reset(av_frame_alloc());
  if (frame_ == nullptr) {
    error->fail(ErrorCause::OutOfMemory, "oom");
    return false;
  }
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = pair.width;
  frame_->height = pair.height;
  if (av_frame_get_buffer(frame_.get(), 0) < 0) {
    error->fail(ErrorCause::OutOfMemory, "oom");
    return false;
  }
  return out_.open(path, container, video, error, control);
}

bool SideBySide::scale_into(SwsContextPtr &scaler, const AVFrame *picture, int x) {
  const auto format = static_cast<AVPixelFormat>(picture->format);
  scaler.reset(sws_getCachedContext(scaler.release(), picture->width, picture->height, format, half_.width,
                                    half_.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (scaler == nullptr) return false;
  AVFrame *pair = frame_.get();
  // Chroma planes are half width in 4:2:0, so their offset is x/2; x is a multiple of 32, so this
  // is exact.
  std::uint8_t *const planes[4] = {pair->data[0] + x, pair->data[1] + x / 2, pair->data[2] + x / 2, nullptr};
  const int strides[4] = {pair->linesize[0], pair->linesize[1], pair->linesize[2], 0};
  return sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, planes, strides) > 0;
}

bool SideBySide::write(const AVFrame *before, const AVFrame *after, std::int64_t input_pts) {
  // The encoder may still hold the last pair.
  if (av_frame_make_writable(frame_.get()) < 0) return false;
  if (!scale_into(left_, before, 0) || !scale_into(right_, after, half_.width)) return false;
  return out_.write_video_frame(frame_.get(), input_pts);
}

void SideBySide::release() {
  out_.release();
  left_.reset();
  right_.reset();
  frame_.reset();
}
