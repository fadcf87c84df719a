#include "mux/copied_track.h"

namespace {

TrackKind kind_of(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return TrackKind::kVideo;
    case AVMEDIA_TYPE_SUBTITLE: return TrackKind::kSubtitle;
    default: return TrackKind::kAudio;
  }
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
  if (!move_to_output_time(out, output_origin(clock, input_video_, input_->time_base), cue)) {
    av_packet_unref(out);
    return;
  }
  muxer.write(out, input_->time_base, stream_);
}
