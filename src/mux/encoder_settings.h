// Everything the video encoder is opened with, in one record: built from the
// input's facts with the library's defaults, then changed by the job's
// options, then handed to open_video_encoder, which reads nothing else.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

#include "media/hdr_metadata.h"
#include "media/yuv420_converter.h"
#include "mux/video_timing.h"

enum class RateControl {
  kAverageBitRate,    // bit_rate on average over the file
  kConstantQuality,   // quality: the encoder's constant rate factor, bit_rate unused
};

struct EncoderSettings {
  AVCodecID codec = AV_CODEC_ID_H264;
  int profile = FF_PROFILE_H264_MAIN;  // FF_PROFILE_UNKNOWN: the encoder's choice
  const char *preset = "fast";         // speed preset, for encoders that have one (x264, x265)
  RateControl rate_control = RateControl::kAverageBitRate;
  std::int64_t bit_rate = 0;           // bits per second, for kAverageBitRate
  int quality = 23;                    // constant rate factor, for kConstantQuality
  int gop_size = 30;                   // frames from one key frame to the next, at most
  int max_b_frames = 0;
  int bit_depth = 8;                   // of each sample; the pictures are 4:2:0

  // The pictures, as the frame loop hands them over.
  int width = 0;
  int height = 0;
  AVRational time_base{1, 30};
  AVRational frame_rate{30, 1};
  AVRational sample_aspect_ratio{0, 1};  // 0/1: square pixels, untagged
  ColourTags colour;
  // The input's mastering display and light level, carried (stream side
  // data and the bitstream's SEI) when the output is deeper than 8 bits.
  HdrMetadata hdr;

  // The container keeps the parameter sets in its header rather than in the
  // stream (MP4, MOV, Matroska), so the encoder must give them up front.
  bool global_header = false;
};

// The encoder's bit rate: the input container's bit rate when it is positive,
// else width x height x fps; 4 x width x height when that comes to nothing;
// then limited to 500000 .. 10000000.
std::int64_t output_bit_rate(std::int64_t container_bit_rate, int width, int height, double fps);

// The library's encoder for `video` at `timing`: H.264 Main, GOP 30, no
// B-frames, the bit rate of output_bit_rate on average, 8-bit 4:2:0 at the
// input's size, aspect ratio and colour description.
EncoderSettings default_encoder_settings(const OutputVideoParams &video, const OutputTiming &timing);

// The encoder's pixel format for `settings`: 4:2:0 at its bit depth;
// AV_PIX_FMT_NONE for a depth the render path does not make.
AVPixelFormat encoder_pixel_format(const EncoderSettings &settings);
