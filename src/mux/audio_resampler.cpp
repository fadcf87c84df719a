#include "mux/audio_resampler.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

// *dst = *src, or FFmpeg's default layout for the channel count when *src
// names channels without an order (a resampler cannot mix those).
int normalized_layout(AVChannelLayout *dst, const AVChannelLayout *src) {
  if (src->order == AV_CHANNEL_ORDER_UNSPEC && src->nb_channels > 0) {
    av_channel_layout_uninit(dst);
    av_channel_layout_default(dst, src->nb_channels);
    return 0;
  }
  return av_channel_layout_copy(dst, src);
}

// Room for `samples` converted samples per channel; a plane pointer per
// channel.
void make_room(AudioStage *audio, int samples, std::uint8_t *planes[kMaxAudioChannels]) {
  for (int c = 0; c < audio->channels(); ++c) {
    std::vector<float> &plane = audio->converted[c];
    if (plane.size() < static_cast<std::size_t>(samples)) plane.resize(static_cast<std::size_t>(samples));
    planes[c] = reinterpret_cast<std::uint8_t *>(plane.data());
  }
}

// A queue that cannot grow loses the samples, which the job cannot pass off
// as its audio: the stage is marked out of memory.
void queue_samples(AudioStage *audio, std::uint8_t *planes[kMaxAudioChannels], int n) {
  if (audio->out_of_memory) return;
  if (!audio_sample_store_allowed() ||
      av_audio_fifo_write(audio->queue.get(), reinterpret_cast<void **>(planes), n) < n)
    audio->out_of_memory = true;
}

// Queues `count` samples of silence after what is queued, the resampler's
// held samples first (they come before the gap).
void queue_silence(AudioStage *audio, std::int64_t count) {
  drain_resampler(audio);
  std::uint8_t *planes[kMaxAudioChannels];
  const int block = 4096;
  make_room(audio, block, planes);
  for (int c = 0; c < audio->channels(); ++c) std::fill(audio->converted[c].begin(), audio->converted[c].end(), 0.0f);
  for (std::int64_t left = count; left > 0; left -= block)
    queue_samples(audio, planes, static_cast<int>(std::min<std::int64_t>(left, block)));
}

struct LayoutHolder {
  AVChannelLayout layout{};
  ~LayoutHolder() { av_channel_layout_uninit(&layout); }
};

}  // namespace

ResamplerSetup configure_resampler(AudioStage *audio, const AVChannelLayout *layout, int format, int rate,
                                   int out_rate) {
  audio->resampler_ready = false;
  LayoutHolder in;
  if (normalized_layout(&in.layout, layout) < 0) return ResamplerSetup::kNoContext;
  SwrContext *raw = audio->resampler.release();
  // On failure FFmpeg frees the context and leaves raw null.
  int r = swr_alloc_set_opts2(&raw, &audio->layout, AV_SAMPLE_FMT_FLTP, out_rate, &in.layout,
                              static_cast<AVSampleFormat>(format), rate, 0, nullptr);
  audio->resampler.reset(raw);
  if (r < 0 || raw == nullptr) return ResamplerSetup::kNoContext;
  if (swr_init(raw) < 0) return ResamplerSetup::kInitFailed;
  av_channel_layout_uninit(&audio->in_layout);
  audio->in_layout = in.layout;
  in.layout = AVChannelLayout{};
  audio->in_format = format;
  audio->in_rate = rate;
  audio->resampler_ready = true;
  return ResamplerSetup::kReady;
}

void convert_frame(AudioStage *audio, const AVFrame *frame, int out_rate) {
  if (audio->out_of_memory) return;
  if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0 || frame->nb_samples <= 0) return;
  LayoutHolder layout;
  if (normalized_layout(&layout.layout, &frame->ch_layout) < 0) return;
  bool same = audio->resampler_ready && frame->format == audio->in_format &&
              frame->sample_rate == audio->in_rate && av_channel_layout_compare(&layout.layout, &audio->in_layout) == 0;
  if (!same) {
    // The stream changed its format on the way (or a reconfiguration failed
    // before): what the old set-up still holds goes out first.
    drain_resampler(audio);
    if (configure_resampler(audio, &layout.layout, frame->format, frame->sample_rate, out_rate) !=
        ResamplerSetup::kReady)
      return;
  }
  SwrContext *swr = audio->resampler.get();
  int capacity =
      audio_convert_capacity(frame->nb_samples, frame->sample_rate, out_rate, swr_get_out_samples(swr, frame->nb_samples));
  if (capacity <= 0) return;

  // The first timestamp places the whole run of samples: this frame's first
  // sample follows everything queued so far and what the resampler holds.
  std::int64_t ts = frame->best_effort_timestamp;
  std::int64_t frame_time =
      ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, audio->input->time_base, AVRational{1, out_rate});
  std::int64_t held = std::max<std::int64_t>(swr_get_delay(swr, out_rate), 0);
  std::int64_t queued = av_audio_fifo_size(audio->queue.get()) + held;
  timeline_place(&audio->timeline, frame_time, queued);
  // Later timestamps are compared with where the run ends: the next sample
  // out of the resampler follows the queue and what the resampler holds.
  std::int64_t expected = AV_NOPTS_VALUE;
  std::int64_t end;
  if (audio->timeline.head != AV_NOPTS_VALUE && !__builtin_add_overflow(audio->timeline.head, queued, &end))
    expected = end;
  AudioCorrection correction = timeline_correction(expected, frame_time, out_rate);
  if (correction.silence > 0) queue_silence(audio, correction.silence);

  std::uint8_t *planes[kMaxAudioChannels];
  make_room(audio, capacity, planes);

  int n = swr_convert(swr, planes, capacity, const_cast<const std::uint8_t **>(frame->extended_data),
                      frame->nb_samples);
  int skip = static_cast<int>(std::min<std::int64_t>(correction.drop, std::max(n, 0)));
  if (skip > 0) {
    for (int c = 0; c < audio->channels(); ++c) planes[c] += static_cast<std::size_t>(skip) * sizeof(float);
  }
  if (n > skip) queue_samples(audio, planes, n - skip);
}

void drain_resampler(AudioStage *audio) {
  if (!audio->resampler_ready || !audio->queue) return;
  SwrContext *swr = audio->resampler.get();
  // Each call gives what fits; a few rounds empty even a large delay line.
  for (int round = 0; round < 16; ++round) {
    int capacity = swr_get_out_samples(swr, 0);
    if (capacity <= 0) return;
    capacity += 32;
    std::uint8_t *planes[kMaxAudioChannels];
    make_room(audio, capacity, planes);
    int n = swr_convert(swr, planes, capacity, nullptr, 0);
    if (n <= 0) return;
    queue_samples(audio, planes, n);
  }
}
