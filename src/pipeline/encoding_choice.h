// A stabilization's encoding options (codec, depth, rate control, preset)
// applied to the library's encoder settings, once the input is known.
#pragma once

#include <cstdint>

#include "base/output_encoding.h"
#include "media/ffmpeg_holders.h"
#include "media/hdr_metadata.h"
#include "mux/encoder_settings.h"

// What the choice needs to know of the input's video.
struct SourceVideo {
  int depth = 8;                   // bits per sample of its pictures
  std::int64_t video_bit_rate = 0; // its own rate, else the container's less the audio's; <= 0 unknown
  HdrMetadata hdr;                 // from the stream's side data
};
SourceVideo source_video(const AVFormatContext *input, const AVStream *video);

// The output's depth for the options: 8 or 10.
int output_depth(const OutputEncoding &encoding, const SourceVideo &source);

// Changes only what the options ask for: the defaults (H.264 Main, 8 bits,
// the library's bit rate, preset "fast") keep every setting as it was. A
// deeper output carries the input's mastering display and light level; an
// H.264 one is High 10, as Main holds 8 bits only.
void apply_output_encoding(const OutputEncoding &encoding, const SourceVideo &source, EncoderSettings *settings);
