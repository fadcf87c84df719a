// The audio stage in the frame loop and at the end of input: decoding,
// queueing, regrouping into encoder frames, encoding and writing.
#include <algorithm>
#include <atomic>

#include "mux/audio.h"
#include "mux/audio_resampler.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace {

std::atomic<int> g_sample_stores_left{-1};  // the test seam's count, -1 none

// Writes every packet the audio encoder has ready into its stream. A failed
// write (a full disk) leaves the output incomplete just as a failed video
// write does: it marks the output failed, with "write frame failed: <the
// reason>" in the process-wide text, and ends this drain.
void write_packets(AudioStage *audio, Muxer &muxer) {
  AVCodecContext *enc = audio->encoder.get();
  AVPacket *pkt = muxer.packet();
  while (avcodec_receive_packet(enc, pkt) == 0)
    if (!muxer.write(pkt, enc->time_base, audio->stream)) return;
}

// Hands one frame to the encoder and writes what comes out. A frame the
// encoder refuses (the AAC encoder does samples it cannot code, such as
// non-finite ones) would be a hole in the audio: it is an encoding error of
// the output, as a refused video frame is. EAGAIN after the encoder was
// emptied means a write failed, which has marked the output failed already.
void encode(AudioStage *audio, Muxer &muxer, AVFrame *frame) {
  AVCodecContext *enc = audio->encoder.get();
  int r = avcodec_send_frame(enc, frame);
  if (r == AVERROR(EAGAIN)) {
    write_packets(audio, muxer);
    r = avcodec_send_frame(enc, frame);
  }
  if (r >= 0)
    write_packets(audio, muxer);
  else if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
    muxer.set_failed();
}

// Takes `take` samples off the queue into one encoder frame of `chunk`
// samples at most and encodes it, stamped with its place on the output's
// time line.
void encode_chunk(AudioStage *audio, Muxer &muxer, int take, int chunk) {
  AVCodecContext *enc = audio->encoder.get();
  AVAudioFifo *queue = audio->queue.get();
  AVFrame *frame = audio->chunk.get();
  av_frame_unref(frame);
  bool pad = take < chunk && audio_pad_last_frame(enc->frame_size, enc->codec->capabilities);
  frame->format = AV_SAMPLE_FMT_FLTP;
  if (av_channel_layout_copy(&frame->ch_layout, &audio->layout) < 0) {
    av_audio_fifo_drain(queue, take);
    audio->out_of_memory = true;
    return;
  }
  frame->sample_rate = enc->sample_rate;
  frame->nb_samples = pad ? chunk : take;
  std::int64_t pts = timeline_head_pts(audio->timeline);
  timeline_advance(&audio->timeline, take);
  if (!audio_sample_store_allowed() || av_frame_get_buffer(frame, 0) < 0) {
    av_audio_fifo_drain(queue, take);
    audio->out_of_memory = true;
    return;
  }
  int got = av_audio_fifo_read(queue, reinterpret_cast<void **>(frame->data), take);
  if (got < take) {
    // Never expected; the samples go, so the caller's loop moves on.
    if (got < 0) av_audio_fifo_drain(queue, take);
    return;
  }
  if (pad) av_samples_set_silence(frame->data, take, chunk - take, audio->channels(), AV_SAMPLE_FMT_FLTP);
  frame->pts = pts;
  encode(audio, muxer, frame);
  av_frame_unref(frame);
}

// Puts `gap` samples of silence before what the queue holds.
void prepend_silence(AudioStage *audio, int gap) {
  AVAudioFifo *queue = audio->queue.get();
  int queued = av_audio_fifo_size(queue);
  std::uint8_t *planes[kMaxAudioChannels];
  std::uint8_t *tail[kMaxAudioChannels];
  for (int c = 0; c < audio->channels(); ++c) {
    std::vector<float> &plane = audio->converted[c];
    plane.assign(static_cast<std::size_t>(gap) + static_cast<std::size_t>(queued), 0.0f);
    planes[c] = reinterpret_cast<std::uint8_t *>(plane.data());
    tail[c] = reinterpret_cast<std::uint8_t *>(plane.data() + gap);
  }
  if (av_audio_fifo_read(queue, reinterpret_cast<void **>(tail), queued) < queued) return;
  if (!audio_sample_store_allowed() ||
      av_audio_fifo_write(queue, reinterpret_cast<void **>(planes), gap + queued) < gap + queued) {
    audio->out_of_memory = true;
    return;
  }
  timeline_advance(&audio->timeline, -static_cast<std::int64_t>(gap));
}

// Encodes what the queue holds in frames of the encoder's size, once the
// origin of the time line is known; at the end (`last`) also the short rest.
void encode_queued(AudioStage *audio, Muxer &muxer, const VideoClock &clock, bool last) {
  AVAudioFifo *queue = audio->queue.get();
  AudioTimeline *t = &audio->timeline;
  bool give_up = last || av_audio_fifo_size(queue) >= kAudioWaitSeconds * t->rate;
  if (!timeline_decide_origin(t, video_start(clock, audio->input_video), give_up)) return;

  // A container that keeps no start time for audio (AVI) plays the
  // encoder's priming samples first, at output time 0: the input's samples
  // that would lie under them are dropped, so every later sample plays at
  // its own time. The first packet's timestamp, the frame's less the
  // priming, is then never negative, which would make the muxer move every
  // stream later (the AVI writer cannot do that for the video's first frame,
  // which would stand a frame ahead of all the others).
  const std::int64_t priming = audio->fill_start ? audio->encoder->initial_padding : 0;
  std::int64_t early = std::min<std::int64_t>(timeline_samples_before(*t, priming), av_audio_fifo_size(queue));
  if (early > 0) {
    av_audio_fifo_drain(queue, static_cast<int>(early));
    timeline_advance(t, early);
  }
  if (!audio->started && av_audio_fifo_size(queue) > 0) {
    audio->started = true;
    // Audio that starts after the video, in a container that keeps no start
    // time for it: silence up to its place, after the priming.
    std::int64_t gap = timeline_head_pts(*t) - priming;
    if (audio->fill_start && gap > 0 && gap <= std::int64_t{kAudioWaitSeconds} * t->rate)
      prepend_silence(audio, static_cast<int>(gap));
  }
  const int chunk = audio_chunk_samples(audio->encoder->frame_size);
  while (!audio->out_of_memory && !muxer.failed()) {
    int queued = av_audio_fifo_size(queue);
    if (queued <= 0 || (queued < chunk && !last)) return;
    encode_chunk(audio, muxer, std::min(queued, chunk), chunk);
  }
}

// Converts and queues every frame the decoder has ready.
void take_decoded_frames(AudioStage *audio) {
  AVFrame *frame = audio->decoded.get();
  while (avcodec_receive_frame(audio->decoder.get(), frame) == 0) {
    convert_frame(audio, frame, audio->encoder->sample_rate);
    av_frame_unref(frame);
  }
}

// Samples lost for want of memory end the job as a failed output frame
// buffer does: "oom", and the encoding error that stops the frame loop.
void report_lost_samples(const AudioStage *audio, Muxer &muxer) {
  if (!audio->out_of_memory || muxer.failed()) return;
  if (muxer.error()) muxer.error()->fail_job(ErrorCause::OutOfMemory, "oom");
  muxer.set_failed();
}

// Whether the stage has work: audio to re-encode, and an output that has
// not failed yet (its job ends at the next look anyway).
bool stage_active(const AudioStage *audio, const Muxer &muxer) {
  return audio->stream && audio->decoder && !muxer.failed() && !audio->out_of_memory;
}

}  // namespace

void set_audio_sample_store_failure_after(int count) { g_sample_stores_left.store(count < 0 ? -1 : count); }

bool audio_sample_store_allowed() {
  int left = g_sample_stores_left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return false;
    if (g_sample_stores_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

void audio_packet(AudioStage *audio, Muxer &muxer, const VideoClock &clock, const AVPacket *packet) {
  if (!stage_active(audio, muxer)) return;
  AVCodecContext *decoder = audio->decoder.get();
  int r = avcodec_send_packet(decoder, packet);
  if (r == AVERROR(EAGAIN)) {
    // Cannot happen while every frame is taken after each packet; if it
    // does, make room and try once more.
    take_decoded_frames(audio);
    avcodec_send_packet(decoder, packet);
  }
  take_decoded_frames(audio);
  encode_queued(audio, muxer, clock, false);
  report_lost_samples(audio, muxer);
}

void audio_flush(AudioStage *audio, Muxer &muxer, const VideoClock &clock) {
  if (!stage_active(audio, muxer)) return;
  avcodec_send_packet(audio->decoder.get(), nullptr);
  take_decoded_frames(audio);
  drain_resampler(audio);
  encode_queued(audio, muxer, clock, true);
  report_lost_samples(audio, muxer);
  if (muxer.failed()) return;
  avcodec_send_frame(audio->encoder.get(), nullptr);
  write_packets(audio, muxer);
}
