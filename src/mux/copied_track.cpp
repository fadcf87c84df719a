#include "mux/copied_track.h"

namespace {

TrackKind kind_of(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return TrackKind::kVideo;
    case AVMEDIA_TYPE_SUBTITLE: return TrackKind::kSubtitle;
    default: return TrackKind::kAudio;
  }
}

// A container of constant rates (AVI) times an audio stream by its header:
// by the byte when it gives a sample size (the block_align of a copied
// stream), else a chunk per frame. Our packets are whole frames, so audio
// whose frames all last the same is written a chunk per frame: counted by
// the byte, the input's block_align of an AC3 track played it five times
// too fast, and an AAC track's, that an AVI had, five times too slow.
bool has_fixed_frame_duration(const AVCodecParameters *par) {
  return par->codec_type == AVMEDIA_TYPE_AUDIO &&
         (par->frame_size > 0 || av_get_audio_frame_duration2(const_cast<AVCodecParameters *>(par), 0) > 0);
}

}  // namespace

CopiedTrack::CopiedTrack(const AVStream *input, const AVStream *input_video)
    : input_(input), input_video_(input_video) {}

void CopiedTrack::add_stream(Muxer &muxer) {
  const AVCodecParameters *par = input_->codecpar;
  if (!container_holds(muxer.container(), kind_of(par->codec_type), avcodec_get_name(par->codec_id))) return;
  AVStream *stream = muxer.new_stream();
  if (stream == nullptr) return;
  if (avcodec_parameters_copy(stream->codecpar, par) < 0) return;
  // The input container's tag for the codec may mean nothing in the output's:
  // the muxer chooses its own.
  stream->codecpar->codec_tag = 0;
  if (muxer.container().constant_rate && has_fixed_frame_duration(par)) stream->codecpar->block_align = 0;
  stream->time_base = input_->time_base;
  stream_ = stream;
}

void CopiedTrack::write(Muxer &muxer, const VideoClock &clock, const AVPacket *packet) {
  if (stream_ == nullptr || muxer.failed()) return;
  AVPacket *out = muxer.packet();
  if (av_packet_ref(out, packet) < 0) {
    if (muxer.error() != nullptr) muxer.error()->fail_job(ErrorCause::OutOfMemory, "oom");
    muxer.set_failed();
    return;
  }
  const bool cue = input_->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  if (!move_to_output_time(out, output_origin(clock, input_video_, input_->time_base), cue) ||
      !after_last_written(out, cue)) {
    av_packet_unref(out);
    return;
  }
  muxer.write(out, input_->time_base, stream_);
}

// A damaged input can step back in time; every muxer refuses such a packet
// and the whole output with it. Such a packet is left out instead (cues may
// share a time; other packets must move on).
bool CopiedTrack::after_last_written(const AVPacket *packet, bool cue) {
  if (packet->dts == AV_NOPTS_VALUE) return true;
  const std::int64_t dts = av_rescale_q(packet->dts, input_->time_base, stream_->time_base);
  if (last_dts_ != AV_NOPTS_VALUE && (dts < last_dts_ || (dts == last_dts_ && !cue))) return false;
  last_dts_ = dts;
  return true;
}
