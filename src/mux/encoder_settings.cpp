/*
 * Builds the default video encoder record from the input's size, rate and colour. It picks a bit
 * rate from the container's rate or from the picture size, clamped to a fixed range. It also maps
 * the record's bit depth to a 4:2:0 pixel format.
 */
#include "mux/encoder_settings.h"

std::int64_t output_bit_rate(std::int64_t container_bit_rate, int width, int height, double fps) {
  constexpr std::int64_t kMin = 500000, kMax = 10000000;
  double base = container_bit_rate > 0
                    ? static_cast<double>(container_bit_rate)
                    : static_cast<double>(static_cast<std::int64_t>(width) * height) * fps;
  // Compared in double precision, so that no huge value passes through an
  // integer; anything that truncates to 0 or less (or is NaN) is "nothing".
  std::int64_t b;
  // 1920 x 1080 at 30 fps gives 62208000, which is capped at 10000000 here, before any cast to an
  // integer.
  if (base >= static_cast<double>(kMax))
    b = kMax;
  else if (base >= 1.0)
    b = static_cast<std::int64_t>(base);
  else
    b = 4 * static_cast<std::int64_t>(width) * height;
  return b < kMin ? kMin : (b > kMax ? kMax : b);
}

EncoderSettings default_encoder_settings(const OutputVideoParams &video, const OutputTiming &timing) {
  EncoderSettings s;
  s.bit_rate = output_bit_rate(video.container_bit_rate, video.width, video.height, video.fps);
  s.width = video.width;
  s.height = video.height;
  s.time_base = timing.time_base;
  s.frame_rate = timing.frame_rate;
  s.sample_aspect_ratio = video.sample_aspect_ratio;
  s.colour = video.colour;
  return s;
}

AVPixelFormat encoder_pixel_format(const EncoderSettings &settings) {
  switch (settings.bit_depth) {
    case 8: return AV_PIX_FMT_YUV420P;
    case 10: return AV_PIX_FMT_YUV420P10;
    default: return AV_PIX_FMT_NONE;
  }
}
