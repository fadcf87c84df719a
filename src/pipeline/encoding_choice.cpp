/*
 * Gathers what the encoding choice needs from the input's video stream and applies a
 * stabilization's encoding options to the encoder settings. source_video runs first, output_depth
 * resolves the depth, and apply_output_encoding uses that depth to pick codec, profile, rate
 * control, preset and HDR metadata.
 */
#include "pipeline/encoding_choice.h"

#include "media/yuv420_converter.h"

SourceVideo source_video(const AVFormatContext *input, const AVStream *video) {
  SourceVideo s;
  const AVCodecParameters *par = video->codecpar;
  s.depth = format_depth(static_cast<AVPixelFormat>(par->format));
  s.video_bit_rate = par->bit_rate;
  // Without a stream rate, the container's rate less every audio stream's is used: a container of
  // 5,000,000 with 128,000 of audio gives 4,872,000.
  if (s.video_bit_rate <= 0 && input->bit_rate > 0) {
    std::int64_t audio = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      const AVCodecParameters *p = input->streams[i]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->bit_rate > 0) audio += p->bit_rate;
    }
    s.video_bit_rate = input->bit_rate - audio;
  }
  s.hdr = stream_hdr_metadata(video);
  return s;
}

int output_depth(const OutputEncoding &encoding, const SourceVideo &source) {
  // Any source depth above 8 becomes 10: a 12-bit source gives 10.
  if (encoding.bit_depth == kSourceDepth) return source.depth > 8 ? 10 : 8;
  return encoding.bit_depth;
}

void apply_output_encoding(const OutputEncoding &encoding, const SourceVideo &source, EncoderSettings *settings) {
  EncoderSettings &s = *settings;
  s.bit_depth = output_depth(encoding, source);
  const bool hevc =
      encoding.codec == CodecChoice::kHevc || (encoding.codec == CodecChoice::kByDepth && s.bit_depth > 8);
  if (hevc) {
    s.codec = AV_CODEC_ID_HEVC;
    s.profile = FF_PROFILE_UNKNOWN;  // x265 takes Main or Main 10 from the pictures
  } else if (s.bit_depth > 8) {
    s.profile = FF_PROFILE_H264_HIGH_10;
  }
  // A crf wins over any bit rate; kSourceBitRate takes the source's rate only when it is known,
  // else the bit rate stays as it was.
  if (encoding.crf >= 0) {
    s.rate_control = RateControl::kConstantQuality;
    s.quality = encoding.crf;
  } else if (encoding.bit_rate > 0) {
    s.bit_rate = encoding.bit_rate;
  } else if (encoding.bit_rate == kSourceBitRate && source.video_bit_rate > 0) {
    s.bit_rate = source.video_bit_rate;
  }
  if (encoding.preset != nullptr) s.preset = encoding.preset;
  if (s.bit_depth > 8) s.hdr = source.hdr;
}
