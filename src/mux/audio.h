// The audio stage of a stabilization: an audio stream of the input is
// decoded, converted to planar float stereo (or to its own layout, up to
// 7.1, for a track that was to be copied), regrouped into frames of the
// encoder's frame size and re-encoded as AAC into a stream of the output
// (stream 1 for the input's first audio stream).
//
// Audio is best-effort at the encoder end: when no AAC encoder can be set up
// (none in this FFmpeg, it will not open, or the stream cannot be created)
// the output simply has no audio. Once the audio stream exists, a failure to
// set up its decoder context or the resampler ends the job; an input whose
// audio codec has no decoder leaves the stream empty. Audio that cannot be
// decoded (a damaged packet) is dropped without ending the job. Audio that
// was decoded must reach the file: a frame the encoder refuses, or a packet
// that cannot be written to the file (a full disk), is an encoding error of
// the output, as for video; samples that find no memory (the queue cannot
// grow, an encoder frame gets no buffer) fail the job with "oom". Either
// marks the output failed (Muxer::failed), which ends the frame loop.
//
// EncodedAudioTrack is the stage as a track of the output; the functions
// below are its steps, apart so that each can be tried on its own.
//
// Timing: see mux/audio_timeline.h. Runs on the job's worker thread only.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "media/ffmpeg_holders.h"
#include "mux/audio_timeline.h"
#include "mux/muxer.h"
#include "mux/output_track.h"

// The encoder's layout by default: stereo, native order, front left and
// front right.
inline AVChannelLayout audio_output_layout() {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  return stereo;
}

// The most channels the stage encodes (7.1).
inline constexpr int kMaxAudioChannels = 8;

// The layout an AAC encoder `codec` keeps of an input layout: the input's
// own where the encoder takes it, else the encoder's layout of as many
// channels, else its largest with fewer (up to 7.1); stereo when the input
// names no channels. A layout without a channel order counts as FFmpeg's
// default for its channel count.
AVChannelLayout aac_layout_for(const AVChannelLayout &input, const AVCodec *codec);

// The bit rate of an AAC track of `channels` channels: 64 kb/s each, so
// that stereo gets the 128 kb/s it always had.
inline std::int64_t aac_bit_rate(int channels) { return 64000LL * channels; }

struct AudioStage {
  const AVStream *input = nullptr;        // the input's audio stream
  const AVStream *input_video = nullptr;  // the input's video stream (its start_time), may be null
  // The encoder's layout: stereo, or the input's own (see aac_layout_for)
  // when own_layout is set before add_audio_stream.
  bool own_layout = false;
  AVChannelLayout layout = audio_output_layout();
  int channels() const { return layout.nb_channels; }

  // Set up by add_audio_stream; the encoder is kept only once its stream
  // exists, and the stream is the output's audio.
  CodecContextPtr encoder;
  AVStream *stream = nullptr;

  // Set up by audio_open_decoder; the decoder stays null when the input's
  // codec has none.
  CodecContextPtr decoder;
  SwrContextPtr resampler;
  AudioFifoPtr queue;                     // converted samples waiting for the encoder
  FramePtr decoded;
  FramePtr chunk;                         // one encoder frame

  // The resampler's input side as configured now; a decoded frame that
  // differs reconfigures it.
  AVChannelLayout in_layout{};
  int in_format = -1;
  int in_rate = 0;
  bool resampler_ready = false;

  std::vector<float> converted[kMaxAudioChannels];  // one decoded frame converted, per channel
  AudioTimeline timeline;
  // The container plays its audio from the file's start, the encoder's
  // priming samples first (AudioPriming::kFromFileStart, AVI): audio that
  // starts after the video is preceded by silence instead, and the samples
  // the priming covers are dropped.
  bool fill_start = false;
  bool started = false;                   // the head of the audio is placed
  // Samples were lost for want of memory; the stage reports it to the output
  // and takes no further audio.
  bool out_of_memory = false;

  AudioStage() = default;
  AudioStage(const AudioStage &) = delete;
  AudioStage &operator=(const AudioStage &) = delete;
  ~AudioStage();
};

// Sets up the AAC encoder and the audio stream in the muxer's context, or
// silently nothing (no encoder, it will not open, no stream): the output then
// has no audio.
void add_audio_stream(AudioStage *audio, Muxer &muxer);

// Sets up the decoder, the resampler and the sample queue once the audio
// stream exists (does nothing otherwise). Returns null on success (also when
// the codec has no decoder: the stream then stays empty), or the message the
// job fails with: "oom", "adec open failed", "swr init failed", and then
// its cause in *cause when that is given.
const char *audio_open_decoder(AudioStage *audio, ErrorCause *cause = nullptr);

// One input packet of the audio stream: decodes every frame it gives,
// converts and queues them, and encodes and writes every full encoder frame.
// The packet stays the caller's. A refused frame or a failed write marks the
// output failed; samples lost for want of memory also put "oom" in the job's
// error text. Nothing more is done once the output has failed.
void audio_packet(AudioStage *audio, Muxer &muxer, const VideoClock &clock, const AVPacket *packet);

// End of input: drains the decoder and the resampler, encodes what is
// queued (the last frame may be short) and flushes the encoder, with the
// failures of audio_packet. Does nothing without a decoder.
void audio_flush(AudioStage *audio, Muxer &muxer, const VideoClock &clock);

// For tests: once `count` more stores of audio samples (a write to the
// sample queue, an encoder frame's buffer) have succeeded, every further one
// fails as if no memory were left; a negative count ends that.
void set_audio_sample_store_failure_after(int count);

// Whether the next store of audio samples may go ahead (false only under
// set_audio_sample_store_failure_after).
bool audio_sample_store_allowed();

// Releases the decoder, then the resampler, then the queue and frames, then
// the encoder.
void audio_release(AudioStage *audio);

// The input's audio stream decoded and encoded again as AAC stereo (or in
// its own layout): the audio stage as a track of the output.
class EncodedAudioTrack final : public OutputTrack {
 public:
  // `input` is the input's audio stream, `input_video` its video stream
  // (may be null); both must outlive the track. `own_layout`: the track
  // keeps its channels (up to 7.1) at a bit rate for them, as a track that
  // was asked to be copied does where the container cannot hold its codec.
  EncodedAudioTrack(const AVStream *input, const AVStream *input_video, bool own_layout = false);

  int input_index() const override { return stage_.input->index; }
  void add_stream(Muxer &muxer) override { add_audio_stream(&stage_, muxer); }
  bool has_stream() const override { return stage_.stream != nullptr; }
  const char *start(ErrorCause *cause) override { return audio_open_decoder(&stage_, cause); }
  void write(Muxer &muxer, const VideoClock &clock, const AVPacket *packet) override {
    audio_packet(&stage_, muxer, clock, packet);
  }
  void finish(Muxer &muxer, const VideoClock &clock) override { audio_flush(&stage_, muxer, clock); }

  const AudioStage &stage() const { return stage_; }

 private:
  AudioStage stage_;
};
