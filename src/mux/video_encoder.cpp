#include "mux/video_encoder.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// The encoder for `codec`; `name` gets the last name looked up, for the
// message when none exists. H.264 prefers the Windows media-framework
// encoder, then x264.
const AVCodec *find_encoder(AVCodecID codec, const char **name) {
  if (codec == AV_CODEC_ID_H264) {
    for (const char *candidate : {"h264_mf", "libx264"}) {
      *name = candidate;
      if (const AVCodec *c = avcodec_find_encoder_by_name(candidate)) return c;
    }
  }
  *name = avcodec_get_name(codec);
  return avcodec_find_encoder(codec);
}

// Whether the encoder has a private option of that name (x264 and x265 have
// "preset"; the media-framework encoder has none, and gets none).
bool has_option(const AVCodec *codec, const char *name) {
  return codec->priv_class != nullptr &&
         av_opt_find2(const_cast<AVClass **>(&codec->priv_class), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ,
                      nullptr) != nullptr;
}

// The rate control as encoder options: the media-framework encoder's
// average mode for a bit rate (x264 takes the context's bit_rate and
// ignores the name it does not know), the constant rate factor for quality.
void set_rate_control(const EncoderSettings &s, AVCodecContext *enc, AVDictionary **options) {
  switch (s.rate_control) {
    case RateControl::kAverageBitRate:
      enc->bit_rate = s.bit_rate;
      av_dict_set(options, "rc_mode", "avg", 0);
      break;
    case RateControl::kConstantQuality:
      av_dict_set_int(options, "crf", s.quality, 0);
      break;
  }
}

// The encoder's own parameters: x265 keeps its log to errors (it writes
// its settings to stderr otherwise); both encoders get the mastering
// display and light level of a deep output for their SEI.
void set_encoder_params(const EncoderSettings &s, const AVCodec *codec, AVDictionary **options) {
  const bool x265 = std::strcmp(codec->name, "libx265") == 0;
  const bool x264 = std::strcmp(codec->name, "libx264") == 0;
  if (!x265 && !x264) return;
  std::string params = x265 ? "log-level=error" : "";
  const std::string hdr = s.bit_depth > 8 ? (x265 ? x265_hdr_params(s.hdr) : x264_hdr_params(s.hdr)) : "";
  if (!hdr.empty()) params += (params.empty() ? "" : ":") + hdr;
  if (!params.empty()) av_dict_set(options, x265 ? "x265-params" : "x264-params", params.c_str(), 0);
}

}  // namespace

CodecContextPtr open_video_encoder(const EncoderSettings &s, JobError *error) {
  const char *name = nullptr;
  const AVCodec *codec = find_encoder(s.codec, &name);
  if (codec == nullptr) {
    error->fail(ErrorCause::EncodeFailed, "encoder %s not available", name);
    return nullptr;
  }
  CodecContextPtr context(avcodec_alloc_context3(codec));
  AVCodecContext *enc = context.get();
  if (enc == nullptr) {
    error->fail(ErrorCause::OutOfMemory, "oom");
    return nullptr;
  }
  enc->pix_fmt = encoder_pixel_format(s);
  enc->width = s.width;
  enc->height = s.height;
  enc->time_base = s.time_base;
  enc->framerate = s.frame_rate;
  enc->sample_aspect_ratio = s.sample_aspect_ratio;
  enc->color_range = s.colour.range;
  enc->color_primaries = s.colour.primaries;
  enc->color_trc = s.colour.transfer;
  enc->colorspace = s.colour.matrix;
  enc->chroma_sample_location = s.colour.chroma_location;
  enc->gop_size = s.gop_size;
  enc->max_b_frames = s.max_b_frames;
  if (s.profile != FF_PROFILE_UNKNOWN) enc->profile = s.profile;
  if (s.global_header) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The media-framework encoder parallelises internally; the others get
  // FFmpeg's automatic threading.
  if (std::strcmp(codec->name, "h264_mf") != 0) enc->thread_count = 0;

  AVDictionary *options = nullptr;
  if (s.preset != nullptr && has_option(codec, "preset")) av_dict_set(&options, "preset", s.preset, 0);
  set_rate_control(s, enc, &options);
  set_encoder_params(s, codec, &options);
  int r = avcodec_open2(enc, codec, &options);
  av_dict_free(&options);
  if (r < 0) {
    char text[160];
    error->fail({ErrorCause::EncodeFailed, r}, "encoder open: %s", av_error_text(r, text, sizeof text));
    return nullptr;
  }
  return context;
}
