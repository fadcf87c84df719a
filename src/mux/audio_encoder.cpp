// The AAC encoder and the output's audio stream.
#include <algorithm>
#include <cstdlib>

#include "mux/audio.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

// The encoder runs at the input's rate (44100 when the input names none),
// so the resampler normally changes only the layout and the sample format.
// A rate AAC cannot run at (37800 Hz, say) would cost the output its audio:
// the nearest rate the encoder takes is used instead, and the resampler
// converts to it.
int encoder_rate(const AVStream *input, const AVCodec *codec) {
  int rate = input->codecpar->sample_rate > 0 ? input->codecpar->sample_rate : 44100;
  const int *rates = codec->supported_samplerates;
  if (rates == nullptr) return rate;
  int best = 0;
  for (; *rates; ++rates) {
    if (*rates == rate) return rate;
    if (best == 0 || std::abs(*rates - rate) < std::abs(best - rate)) best = *rates;
  }
  return best > 0 ? best : rate;
}

}  // namespace

AVChannelLayout aac_layout_for(const AVChannelLayout &input, const AVCodec *codec) {
  AVChannelLayout wanted{};
  if (input.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&wanted, &input) < 0)
    av_channel_layout_default(&wanted, input.nb_channels);
  const int most = std::min(wanted.nb_channels, kMaxAudioChannels);
  AVChannelLayout chosen = audio_output_layout();
  if (most <= 0) {
    av_channel_layout_uninit(&wanted);
    return chosen;
  }
  if (codec->ch_layouts == nullptr) {
    if (most == wanted.nb_channels) return wanted;
    av_channel_layout_uninit(&wanted);
    av_channel_layout_default(&chosen, most);
    return chosen;
  }
  const AVChannelLayout *best = nullptr;
  for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels != 0; ++l) {
    if (av_channel_layout_compare(l, &wanted) == 0) {
      best = l;
      break;
    }
    if (l->nb_channels <= most && (best == nullptr || l->nb_channels > best->nb_channels)) best = l;
  }
  av_channel_layout_uninit(&wanted);
  if (best != nullptr) av_channel_layout_copy(&chosen, best);
  return chosen;
}

// Every failure here means "no audio": nothing is reported and the output
// gets video only.
void add_audio_stream(AudioStage *audio, Muxer &muxer) {
  if (audio->input == nullptr) return;
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return;
  CodecContextPtr enc(avcodec_alloc_context3(codec));
  if (!enc) return;
  enc->codec_id = AV_CODEC_ID_AAC;
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (audio->own_layout) {
    av_channel_layout_uninit(&audio->layout);
    audio->layout = aac_layout_for(audio->input->codecpar->ch_layout, codec);
  }
  if (av_channel_layout_copy(&enc->ch_layout, &audio->layout) < 0) return;
  enc->sample_rate = encoder_rate(audio->input, codec);
  enc->time_base = AVRational{1, enc->sample_rate};
  enc->bit_rate = aac_bit_rate(audio->channels());
  // MP4, MOV and Matroska keep the AAC configuration in the stream header;
  // without the flag the encoder would leave it out.
  if (muxer.wants_global_header()) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(enc.get(), codec, nullptr) < 0) return;

  AVStream *stream = muxer.new_stream();
  if (stream == nullptr) return;
  avcodec_parameters_from_context(stream->codecpar, enc.get());
  stream->time_base = enc->time_base;
  audio->stream = stream;
  audio->encoder = std::move(enc);
  audio->timeline.rate = audio->encoder->sample_rate;
  audio->fill_start = muxer.container().audio_priming == AudioPriming::kFromFileStart;
}

EncodedAudioTrack::EncodedAudioTrack(const AVStream *input, const AVStream *input_video, bool own_layout) {
  stage_.input = input;
  stage_.input_video = input_video;
  stage_.own_layout = own_layout;
}
