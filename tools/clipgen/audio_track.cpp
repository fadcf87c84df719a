/*
 * Makes a sine-tone audio track for a generated clip with an FFmpeg encoder. add_audio_track must
 * succeed first: it picks and opens the encoder, adds the stream, and fills the AudioTrack with
 * the sample count, the frame size and the jumps sorted by time. write_audio_until can then be
 * called with growing limits. Each call resumes at next_sample and encodes whole frames, filled by
 * tone_sample through store_sample. Each frame is stamped with a timestamp that timestamp_shift
 * moves by the gaps and overlaps reached so far, kept in the track's shift, overlap_left and
 * next_jump.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "clipgen/tracks.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Frames of this many samples for encoders that take any frame size (PCM).
constexpr int kFreeFrameSamples = 1024;

// A null rate list means the encoder names no restriction; otherwise the list ends at a zero
// entry.
bool takes_rate(const AVCodec *codec, int rate) {
  if (codec->supported_samplerates == nullptr) return true;
  for (const int *r = codec->supported_samplerates; *r != 0; ++r) {
    if (*r == rate) return true;
  }
  return false;
}

// Sample n of channel ch: a sine per channel, each a quarter-step higher so
// channels can be told apart.
double tone_sample(const AudioTrack &track, int rate, int ch, long long n) {
  // With a 440 Hz tone, channel 2 plays 440 * 1.5 = 660 Hz. The phase is reduced to a fraction of
  // a cycle before the 2π multiply, and the amplitude is 0.25 of full scale.
  double hz = track.tone_hz * (1.0 + 0.25 * ch);
  double phase = std::fmod(static_cast<double>(n) * hz / rate, 1.0);
  return 0.25 * std::sin(2.0 * std::numbers::pi * phase);
}

// Planar formats keep one plane per channel, indexed by sample; packed ones interleave, so stereo
// sample 3 of channel 1 goes to index 7. Mapping to the packed format lets one switch serve both
// layouts, and formats not listed leave the sample unwritten.
void store_sample(AVFrame *frame, int ch, int i, double value) {
  AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  int channels = frame->ch_layout.nb_channels;
  bool planar = av_sample_fmt_is_planar(format);
  std::uint8_t *base = planar ? frame->extended_data[ch] : frame->extended_data[0];
  int index = planar ? i : i * channels + ch;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float *>(base)[index] = static_cast<float>(value);
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double *>(base)[index] = value;
      break;
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<std::int16_t *>(base)[index] = static_cast<std::int16_t>(std::lrint(value * 32767.0));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<std::int32_t *>(base)[index] = static_cast<std::int32_t>(std::lrint(value * 2147483647.0));
      break;
    case AV_SAMPLE_FMT_U8:
      base[index] = static_cast<std::uint8_t>(std::lrint(128.0 + value * 127.0));
      break;
    default:
      break;
  }
}

// The shift of the timestamp of the frame starting at track.next_sample.
// An overlap is taken back by at most half a frame per frame, so the
// timestamps still increase, as every muxer demands.
long long timestamp_shift(AudioTrack &track, int rate) {
  // Every jump starting at or before this frame's first sample is applied once. A gap is added to
  // the shift at once, while an overlap is queued in overlap_left. For example, at 48000 Hz an
  // overlap of 0.05 s is 2400 samples; with 1024-sample frames, 512 are taken back per frame, over
  // five frames.
  while (track.next_jump < track.jumps.size() &&
         std::llround(track.jumps[track.next_jump].at * rate) <= track.next_sample) {
    long long samples = std::llround(track.jumps[track.next_jump].shift * rate);
    if (samples > 0)
      track.shift += samples;
    else
      track.overlap_left -= samples;
    ++track.next_jump;
  }
  long long back = std::min<long long>(track.overlap_left, track.frame_samples / 2);
  track.shift -= back;
  track.overlap_left -= back;
  return track.shift;
}

}  // namespace

// mp3, opus and pcm map to the encoders tried here, with opus falling back to the native encoder;
// any other name is tried as given. An empty result means no candidate is registered.
std::string audio_encoder_name(const std::string &audio_codec) {
  const char *candidates[2] = {audio_codec.c_str(), nullptr};
  if (audio_codec == "mp3") candidates[0] = "libmp3lame";
  if (audio_codec == "opus") candidates[0] = "libopus", candidates[1] = "opus";
  if (audio_codec == "pcm") candidates[0] = "pcm_s16le";
  for (const char *name : candidates) {
    if (name && avcodec_find_encoder_by_name(name)) return name;
  }
  return {};
}

bool add_audio_track(const ClipSpec &clip_spec, AVFormatContext *output, double duration_s, AudioTrack *track,
                     std::string *error) {
  std::string name = audio_encoder_name(clip_spec.audio_codec);
  const AVCodec *codec = name.empty() ? nullptr : avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
    *error = "no audio encoder for " + clip_spec.audio_codec;
    return false;
  }
  if (codec->sample_fmts == nullptr) {
    *error = name + " names no sample format";
    return false;
  }
  if (clip_spec.audio_rate <= 0 || !takes_rate(codec, clip_spec.audio_rate)) {
    *error = name + " cannot encode at " + std::to_string(clip_spec.audio_rate) + " Hz";
    return false;
  }
  // Failure of any of these three allocations is reported as "oom".
  track->stream = avformat_new_stream(output, nullptr);
  track->encoder.reset(avcodec_alloc_context3(codec));
  track->frame.reset(av_frame_alloc());
  if (track->stream == nullptr || !track->encoder || !track->frame) {
    *error = "oom";
    return false;
  }
  AVCodecContext *enc = track->encoder.get();
  if (av_channel_layout_from_string(&enc->ch_layout, clip_spec.audio_layout.c_str()) < 0) {
    *error = "unknown channel layout " + clip_spec.audio_layout;
    return false;
  }
  // The first listed sample format is used, and store_sample writes whichever one it is.
  enc->sample_fmt = codec->sample_fmts[0];
  enc->sample_rate = clip_spec.audio_rate;
  // A time base of 1/rate makes every timestamp a count of samples.
  enc->time_base = AVRational{1, clip_spec.audio_rate};
  enc->thread_count = 1;
  enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  enc->flags |= AV_CODEC_FLAG_BITEXACT;
  if (output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(enc, codec, nullptr);
  if (rc < 0) {
    *error = av_failure(("open " + name).c_str(), rc);
    return false;
  }
  track->stream->time_base = enc->time_base;
  rc = avcodec_parameters_from_context(track->stream->codecpar, enc);
  if (rc < 0) {
    *error = av_failure("stream parameters", rc);
    return false;
  }
  // Encoders with no fixed frame size get 1024-sample frames; the others get exactly their
  // frame_size.
  bool free_size = enc->frame_size <= 0 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  track->frame_samples = free_size ? kFreeFrameSamples : enc->frame_size;
  // Gaps and overlaps move the audio's end; the tone is made that much
  // shorter or longer, so it still ends with the video.
  double shifted = 0.0;
  for (const ClipSpec::AudioJump &jump : clip_spec.audio_jumps) shifted += jump.shift;
  // For a 10 s clip with jumps of +0.5 s and -0.2 s, the tone lasts 9.7 s, or 465600 samples at
  // 48000 Hz; the count never drops below zero.
  track->total_samples = std::max(0LL, std::llround((duration_s - shifted) * clip_spec.audio_rate));
  track->jumps = clip_spec.audio_jumps;
  // Sorting by start time lets timestamp_shift walk the jumps in order with next_jump.
  std::sort(track->jumps.begin(), track->jumps.end(),
            [](const ClipSpec::AudioJump &a, const ClipSpec::AudioJump &b) { return a.at < b.at; });
  // Only a positive delay offsets the timestamps.
  track->pts_offset = clip_spec.audio_delay > 0.0 ? std::llround(clip_spec.audio_delay * clip_spec.audio_rate) : 0;
  track->tone_hz = clip_spec.tone_hz;
  return true;
}

bool write_audio_until(AudioTrack &track, long long until, AVFormatContext *output, AVPacket *packet,
                       std::string *error) {
  AVCodecContext *enc = track.encoder.get();
  // Frames are sized by what is left of the track, not by until, so the last frame of a call may
  // run past until.
  long long end = until < track.total_samples ? until : track.total_samples;
  while (track.next_sample < end) {
    long long left = track.total_samples - track.next_sample;
    int count = left < track.frame_samples ? static_cast<int>(left) : track.frame_samples;
    AVFrame *frame = track.frame.get();
    // Unreferencing drops the previous frame's buffers before new ones are allocated for this
    // frame.
    av_frame_unref(frame);
    frame->nb_samples = count;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    int rc = av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    if (rc >= 0) rc = av_frame_get_buffer(frame, 0);
    if (rc < 0) {
      *error = av_failure("audio frame", rc);
      return false;
    }
    for (int i = 0; i < count; ++i) {
      for (int ch = 0; ch < enc->ch_layout.nb_channels; ++ch) {
        store_sample(frame, ch, i, tone_sample(track, enc->sample_rate, ch, track.next_sample + i));
      }
    }
    // The timestamp is taken before next_sample advances, because timestamp_shift tests the jumps
    // against this frame's first sample.
    frame->pts = track.pts_offset + track.next_sample + timestamp_shift(track, enc->sample_rate);
    track.next_sample += count;
    if (!encode_and_write(enc, frame, track.stream, output, packet, error)) return false;
  }
  return true;
}
