#include "mux/subtitle_track.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace {

bool is_text(AVCodecID codec) {
  const AVCodecDescriptor *d = avcodec_descriptor_get(codec);
  return d != nullptr && (d->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// Frees a decoded cue's texts when it goes out of scope.
struct DecodedCue {
  AVSubtitle cue{};
  ~DecodedCue() { avsubtitle_free(&cue); }
};

// Room for one encoded cue; a cue of more text than this is left out.
constexpr int kCueBytes = 64 * 1024;

}  // namespace

AVCodecID subtitle_conversion(const Container &container, AVCodecID codec) {
  if (!is_text(codec) || avcodec_find_decoder(codec) == nullptr) return AV_CODEC_ID_NONE;
  for (const char *const *name = container.subtitle_codecs; *name != nullptr; ++name) {
    const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(*name);
    if (d != nullptr && is_text(d->id) && avcodec_find_encoder(d->id) != nullptr) return d->id;
  }
  return AV_CODEC_ID_NONE;
}

ConvertedSubtitleTrack::ConvertedSubtitleTrack(const AVStream *input, const AVStream *input_video, AVCodecID target)
    : input_(input), input_video_(input_video), target_(target) {}

void ConvertedSubtitleTrack::add_stream(Muxer &muxer) {
  const AVCodec *decoder = avcodec_find_decoder(input_->codecpar->codec_id);
  const AVCodec *encoder = avcodec_find_encoder(target_);
  if (decoder == nullptr || encoder == nullptr) return;
  CodecContextPtr dec(avcodec_alloc_context3(decoder));
  if (!dec || avcodec_parameters_to_context(dec.get(), input_->codecpar) < 0) return;
  dec->pkt_timebase = input_->time_base;
  if (avcodec_open2(dec.get(), decoder, nullptr) < 0) return;
  CodecContextPtr enc(avcodec_alloc_context3(encoder));
  if (!enc) return;
  enc->time_base = input_->time_base;
  // The styles of the cues (ASS's header, which every text decoder writes):
  // the encoder formats its cues and its own header from them.
  if (dec->subtitle_header != nullptr && dec->subtitle_header_size > 0) {
    enc->subtitle_header = static_cast<std::uint8_t *>(av_mallocz(dec->subtitle_header_size + 1));
    if (enc->subtitle_header == nullptr) return;
    std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
    enc->subtitle_header_size = dec->subtitle_header_size;
  }
  if (avcodec_open2(enc.get(), encoder, nullptr) < 0) return;
  AVStream *stream = muxer.new_stream();
  if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, enc.get()) < 0) return;
  stream->time_base = input_->time_base;
  decoder_ = std::move(dec);
  encoder_ = std::move(enc);
  stream_ = stream;
}

void ConvertedSubtitleTrack::write(Muxer &muxer, const VideoClock &clock, const AVPacket *packet) {
  if (stream_ == nullptr || muxer.failed()) return;
  DecodedCue decoded;
  int got = 0;
  if (avcodec_decode_subtitle2(decoder_.get(), &decoded.cue, &got, const_cast<AVPacket *>(packet)) < 0 || !got ||
      decoded.cue.num_rects == 0)
    return;  // an empty cue (mov_text's gaps between cues) or a damaged one
  std::vector<std::uint8_t> text(kCueBytes);
  const int size = avcodec_encode_subtitle(encoder_.get(), text.data(), kCueBytes, &decoded.cue);
  if (size <= 0) return;
  AVPacket *out = muxer.packet();
  if (av_new_packet(out, size) < 0) {
    if (muxer.error() != nullptr) muxer.error()->fail_job(ErrorCause::OutOfMemory, "oom");
    muxer.set_failed();
    return;
  }
  std::memcpy(out->data, text.data(), static_cast<std::size_t>(size));
  out->pts = packet->pts;
  out->dts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  // A cue lasts as its packet says, or as its decoder read from its text.
  out->duration = packet->duration > 0 ? packet->duration
                                       : av_rescale_q(decoded.cue.end_display_time, AVRational{1, 1000},
                                                      input_->time_base);
  if (!move_to_output_time(out, output_origin(clock, input_video_, input_->time_base), true)) {
    av_packet_unref(out);
    return;
  }
  muxer.write(out, input_->time_base, stream_);
}
