#include "mux/video_track.h"

#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "mux/video_encoder.h"

namespace {

// a - b, or false when it does not fit.
bool difference(std::int64_t a, std::int64_t b, std::int64_t *d) { return !__builtin_sub_overflow(a, b, d); }

// A constant-rate gap longer than this is taken as a broken timestamp.
constexpr int kMaxGapSeconds = 3600;

}  // namespace

// Where the next frame goes: its timestamp in encoder time-base units, and
// whether the origin must be taken again from this frame.
struct VideoTrack::Placement {
  std::int64_t pts = 0;
  bool rebase = false;
};

VideoTrackSettings video_track_settings(const OutputVideoParams &input, const Container &container) {
  VideoTrackSettings s;
  s.input = input;
  s.timing = choose_output_timing(input, container.constant_rate);
  s.encoder = default_encoder_settings(input, s.timing);
  return s;
}

bool VideoTrack::open_encoder(const Muxer &muxer, const VideoTrackSettings &settings) {
  release();
  input_ = settings.input;
  timing_ = settings.timing;
  input_time_base_ = settings.input.time_base;
  EncoderSettings encoder = settings.encoder;
  encoder.global_header = muxer.wants_global_header();
  hdr_ = encoder.bit_depth > 8 ? encoder.hdr : HdrMetadata{};
  encoder_ = open_video_encoder(encoder, muxer.error());
  return encoder_ != nullptr;
}

bool VideoTrack::add_stream(Muxer &muxer) {
  stream_ = muxer.new_stream();
  if (stream_ == nullptr) {
    muxer.error()->fail_job(ErrorCause::OutOfMemory, "no output stream");
    return false;
  }
  if (avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0) {
    muxer.error()->fail(ErrorCause::OutOfMemory, "oom");
    return false;
  }
  stream_->time_base = encoder_->time_base;
  // Some muxers read the aspect ratio from the stream rather than its
  // parameters.
  stream_->sample_aspect_ratio = input_.sample_aspect_ratio;
  // Without it the MP4 muxer derives the rate from the sample durations and
  // readers see something like 1800/59 for a 30 fps file.
  stream_->avg_frame_rate = timing_.frame_rate;
  // Apple's players open HEVC in MP4 and MOV only under this tag.
  const char *format = muxer.container().muxer;
  if (encoder_->codec_id == AV_CODEC_ID_HEVC && (std::strcmp(format, "mp4") == 0 || std::strcmp(format, "mov") == 0))
    stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  if (!add_stream_hdr_metadata(hdr_, stream_)) {
    muxer.error()->fail(ErrorCause::OutOfMemory, "oom");
    return false;
  }
  if (input_.has_display_matrix) {
    std::uint8_t *matrix =
        av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, sizeof input_.display_matrix);
    if (matrix != nullptr) std::memcpy(matrix, input_.display_matrix, sizeof input_.display_matrix);
  }
  return true;
}

// The frame's own time relative to the origin (in constant-rate timing
// rounded to whole frames, so frames a capture dropped leave their gap), or
// one frame after its predecessor when it has no usable time.
//
// Variable-rate timing takes the origin again from every frame, so the
// frames after one that had to be moved keep their spacing from it;
// constant-rate timing keeps its origin, so every later frame keeps its own
// slot, except after a jump too far to be dropped frames.
VideoTrack::Placement VideoTrack::place_frame(std::int64_t input_pts) const {
  const OutputTiming &t = timing_;
  Placement following;
  following.pts = last_pts_ == AV_NOPTS_VALUE ? 0 : last_pts_ + t.frame_ticks;
  following.rebase = t.keep_timestamps || origin_ == AV_NOPTS_VALUE;
  std::int64_t since_origin;
  if (input_pts == AV_NOPTS_VALUE || origin_ == AV_NOPTS_VALUE || !difference(input_pts, origin_, &since_origin))
    return following;
  Placement own{since_origin, t.keep_timestamps};
  if (!t.keep_timestamps) {
    own.pts = av_rescale_q_rnd(since_origin, input_time_base_, t.time_base,
                               static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // A jump this far is a broken timestamp, not dropped frames: filling it
    // would write an endless run of empty frames into a constant-rate file.
    std::int64_t max_gap = av_rescale_q(kMaxGapSeconds, AVRational{1, 1}, t.time_base);
    std::int64_t jump;
    if (!difference(own.pts, following.pts, &jump) || jump > max_gap) return Placement{following.pts, true};
  }
  if (last_pts_ != AV_NOPTS_VALUE && own.pts <= last_pts_) return following;
  return own;
}

// Records that the encoder took a frame placed at `at`.
void VideoTrack::frame_taken(Placement at, std::int64_t input_pts) {
  last_pts_ = at.pts;
  if (input_pts == AV_NOPTS_VALUE) return;
  if (input_time_base_.num <= 0 || input_time_base_.den <= 0) return;
  std::int64_t in_ticks =
      timing_.keep_timestamps ? at.pts : av_rescale_q(at.pts, timing_.time_base, input_time_base_);
  std::int64_t origin;
  if (!difference(input_pts, in_ticks, &origin)) return;
  if (at.rebase) origin_ = origin;
  if (start_pts_ == AV_NOPTS_VALUE) start_pts_ = origin;
}

// Writes the packet in the muxer's packet object as a video packet.
bool VideoTrack::write_packet(Muxer &muxer) {
  AVPacket *pkt = muxer.packet();
  // x264 gives every packet its frame's duration; an encoder that does not
  // gets one nominal frame, so the last frame keeps its length in the file.
  if (pkt->duration <= 0) pkt->duration = timing_.frame_ticks;
  return muxer.write(pkt, encoder_->time_base, stream_);
}

// Writes every packet the encoder has ready; stops at the first failed write
// (packets still inside the encoder stay there).
void VideoTrack::drain(Muxer &muxer) {
  while (avcodec_receive_packet(encoder_.get(), muxer.packet()) == 0)
    if (!write_packet(muxer)) return;
}

bool VideoTrack::write_frame(Muxer &muxer, AVFrame *frame, std::int64_t input_pts) {
  AVCodecContext *enc = encoder_.get();
  Placement at = place_frame(input_pts);
  frame->pts = at.pts;
  int r = avcodec_send_frame(enc, frame);
  // An encoder that is full gives a packet first; when none comes, or its
  // write fails, the frame counts as taken.
  while (r == AVERROR(EAGAIN)) {
    if (avcodec_receive_packet(enc, muxer.packet()) != 0) break;
    if (!write_packet(muxer)) break;
    r = avcodec_send_frame(enc, frame);
  }
  if (r < 0 && r != AVERROR(EAGAIN)) {
    muxer.set_failed();
    return false;
  }
  frame_taken(at, input_pts);
  submitted_ += 1;
  drain(muxer);
  return true;
}

bool VideoTrack::write_last_frame(Muxer &muxer, AVFrame *frame, std::int64_t input_pts) {
  Placement at = place_frame(input_pts);
  frame->pts = at.pts;
  if (avcodec_send_frame(encoder_.get(), frame) < 0) {
    muxer.set_failed();
    return false;
  }
  frame_taken(at, input_pts);
  drain(muxer);
  return true;
}

void VideoTrack::flush(Muxer &muxer) {
  avcodec_send_frame(encoder_.get(), nullptr);
  drain(muxer);
}

double VideoTrack::written_seconds() const {
  if (last_pts_ == AV_NOPTS_VALUE) return 0.0;
  // The first frame is always at 0; the last one lasts one frame.
  return static_cast<double>(last_pts_ + timing_.frame_ticks) * av_q2d(timing_.time_base);
}

void VideoTrack::release() { *this = VideoTrack{}; }
