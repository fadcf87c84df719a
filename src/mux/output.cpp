// Output encoding and muxing of a stabilization.
#include "mux/output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "base/text.h"
#include "mux/container_rules.h"
#include "mux/video_encoder.h"
#include "platform/files.h"

void OutputFormatCloser::operator()(AVFormatContext *c) const {
  // The I/O context of the output file belongs to OutputFile.
  if (c->flags & AVFMT_FLAG_CUSTOM_IO)
    c->pb = nullptr;
  else if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE))
    avio_closep(&c->pb);
  avformat_free_context(c);
}

namespace {

bool close_file(OutputContext *out) { return out->file == nullptr || out->file->close(); }

// Releases everything a failed open created, in the order close and free
// uses, and leaves the context as new.
void discard(OutputContext *out) {
  close_file(out);
  output_free(out);
}

// The end of the file did not reach it. A job that was asked to stop does
// not want its output: that is not reported.
void report_end_failure(OutputContext *out, int code) {
  bool cancelled = out->control != nullptr && out->control->cancelled();
  if (!cancelled) output_write_failed(out, "write trailer failed", code);
}

// The failure of an open, its message already in the error texts.
bool fail_open(OutputContext *out) {
  discard(out);
  return false;
}

// Writes the packet in out->packet as a video packet. On failure sets
// encode_error, names the reason, and returns false.
bool write_video_packet(OutputContext *out) {
  AVPacket *pkt = out->packet.get();
  pkt->stream_index = 0;
  // x264 gives every packet its frame's duration; an encoder that does not
  // gets one nominal frame, so the last frame keeps its length in the file.
  if (pkt->duration <= 0) pkt->duration = out->timing.frame_ticks;
  // The muxer may have replaced the stream's time base when it wrote the
  // header: convert to the current one.
  vs_rescale(pkt, out->video_encoder->time_base, out->video_stream->time_base);
  int r = av_interleaved_write_frame(out->muxer.get(), pkt);
  av_packet_unref(pkt);
  if (r < 0) {
    output_write_failed(out, "write frame failed", r);
    out->encode_error = 1;
    return false;
  }
  return true;
}

// Writes every packet the encoder has ready; stops at the first failed write
// (packets still inside the encoder stay there).
void drain(OutputContext *out) {
  while (avcodec_receive_packet(out->video_encoder.get(), out->packet.get()) == 0)
    if (!write_video_packet(out)) return;
}

// a - b, or false when it does not fit.
bool difference(std::int64_t a, std::int64_t b, std::int64_t *d) {
  return !__builtin_sub_overflow(a, b, d);
}

// A constant-rate gap longer than this is taken as a broken timestamp.
constexpr int kMaxGapSeconds = 3600;

// Where the next frame goes: its timestamp in encoder time-base units, and
// whether the origin must be taken again from this frame.
struct Placement {
  std::int64_t pts = 0;
  bool rebase = false;
};

// The frame's own time relative to the origin (in constant-rate timing
// rounded to whole frames, so frames a capture dropped leave their gap), or
// one frame after its predecessor when it has no usable time.
//
// Variable-rate timing takes the origin again from every frame, so the
// frames after one that had to be moved keep their spacing from it;
// constant-rate timing keeps its origin, so every later frame keeps its own
// slot, except after a jump too far to be dropped frames.
Placement place_frame(const OutputContext *out, std::int64_t input_pts) {
  const OutputTiming &t = out->timing;
  Placement following;
  following.pts = out->last_pts == AV_NOPTS_VALUE ? 0 : out->last_pts + t.frame_ticks;
  following.rebase = t.keep_timestamps || out->origin == AV_NOPTS_VALUE;
  std::int64_t since_origin;
  if (input_pts == AV_NOPTS_VALUE || out->origin == AV_NOPTS_VALUE ||
      !difference(input_pts, out->origin, &since_origin))
    return following;
  Placement own{since_origin, t.keep_timestamps};
  if (!t.keep_timestamps) {
    own.pts = av_rescale_q_rnd(since_origin, out->input_time_base, t.time_base,
                               static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // A jump this far is a broken timestamp, not dropped frames: filling it
    // would write an endless run of empty frames into a constant-rate file.
    std::int64_t max_gap = av_rescale_q(kMaxGapSeconds, AVRational{1, 1}, t.time_base);
    std::int64_t jump;
    if (!difference(own.pts, following.pts, &jump) || jump > max_gap) return Placement{following.pts, true};
  }
  if (out->last_pts != AV_NOPTS_VALUE && own.pts <= out->last_pts) return following;
  return own;
}

// Records that the encoder took a frame placed at `at`.
void frame_taken(OutputContext *out, Placement at, std::int64_t input_pts) {
  out->last_pts = at.pts;
  if (input_pts == AV_NOPTS_VALUE) return;
  if (out->input_time_base.num <= 0 || out->input_time_base.den <= 0) return;
  std::int64_t in_ticks = out->timing.keep_timestamps
                              ? at.pts
                              : av_rescale_q(at.pts, out->timing.time_base, out->input_time_base);
  std::int64_t origin;
  if (!difference(input_pts, in_ticks, &origin)) return;
  if (at.rebase) out->origin = origin;
  if (out->start_pts == AV_NOPTS_VALUE) out->start_pts = origin;
}

}  // namespace

bool open_output(OutputContext *out, const OutputVideoParams &video, const char *path,
                 const OutputAudioHooks *audio, const JobControl *control, JobError *error) {
  discard(out);
  out->error = error;
  out->control = control;
  if (audio != nullptr) out->audio_hooks = *audio;
  out->input_time_base = video.time_base;

  // The container comes first: the encoder's settings depend on it.
  const char *format_name = output_format_name(path);
  const AVOutputFormat *format = av_guess_format(format_name, path, nullptr);
  if (format == nullptr) {
    error->fail(ErrorCause::BadRequest, "unknown output format for %s", path);
    return fail_open(out);
  }
  // AVI stores one fixed rate per stream. Its muxer shares the absence of
  // AVFMT_VARIABLE_FPS with MP4 and MOV, which do hold any timestamps, so the
  // container is named rather than told by its flags.
  out->timing = choose_output_timing(video, std::strcmp(format_name, "avi") == 0);

  out->packet.reset(av_packet_alloc());
  if (out->packet == nullptr) {
    error->fail(ErrorCause::OutOfMemory, "oom");
    return fail_open(out);
  }
  if (!open_video_encoder(out, video, format)) return fail_open(out);

  AVFormatContext *muxer = nullptr;
  int r = avformat_alloc_output_context2(&muxer, format, format_name, path);
  out->muxer.reset(muxer);
  if (r < 0 || muxer == nullptr) {
    error->fail({ErrorCause::EncodeFailed, r}, "cannot create output context");
    return fail_open(out);
  }

  out->video_stream = avformat_new_stream(muxer, nullptr);
  if (out->video_stream == nullptr) {
    error->fail_job(ErrorCause::OutOfMemory, "no output stream");
    return fail_open(out);
  }
  if (avcodec_parameters_from_context(out->video_stream->codecpar, out->video_encoder.get()) < 0) {
    error->fail(ErrorCause::OutOfMemory, "oom");
    return fail_open(out);
  }
  out->video_stream->time_base = out->video_encoder->time_base;
  // Some muxers read the aspect ratio from the stream rather than its
  // parameters.
  out->video_stream->sample_aspect_ratio = video.sample_aspect_ratio;
  // Without it the MP4 muxer derives the rate from the sample durations and
  // readers see something like 1800/59 for a 30 fps file.
  out->video_stream->avg_frame_rate = out->timing.frame_rate;
  if (video.has_display_matrix) {
    std::uint8_t *matrix = av_stream_new_side_data(out->video_stream, AV_PKT_DATA_DISPLAYMATRIX,
                                                   sizeof video.display_matrix);
    if (matrix != nullptr) std::memcpy(matrix, video.display_matrix, sizeof video.display_matrix);
  }

  if (out->audio_hooks.add_stream != nullptr) out->audio_hooks.add_stream(out, out->audio_hooks.arg);

  if (!(format->flags & AVFMT_NOFILE)) {
    // The path is a local file, taken literally: never a protocol URL. The
    // muxer writes a new file beside it, which replaces the path only when
    // the job has succeeded.
    out->file.reset(new (std::nothrow) OutputFile);
    if (out->file == nullptr || !out->file->create(path)) {
      int e = out->file == nullptr ? ENOMEM : errno;
      error->fail({ErrorCause::WriteFailed, AVERROR(e)}, "cannot open output file %s", path);
      return fail_open(out);
    }
    muxer->pb = out->file->io();
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  r = avformat_write_header(muxer, nullptr);
  if (r < 0) {
    // The muxer refused what it was given (WebM holds no H.264), or its
    // writes failed.
    bool write_failed = muxer->pb != nullptr && muxer->pb->error < 0;
    error->fail({write_failed ? ErrorCause::WriteFailed : ErrorCause::EncodeFailed, r}, "write header failed");
    return fail_open(out);
  }
  return true;
}

bool output_encode_frame(OutputContext *out, AVFrame *frame, std::int64_t input_pts) {
  AVCodecContext *enc = out->video_encoder.get();
  Placement at = place_frame(out, input_pts);
  frame->pts = at.pts;
  int r = avcodec_send_frame(enc, frame);
  // An encoder that is full gives a packet first; when none comes, or its
  // write fails, the frame counts as taken.
  while (r == AVERROR(EAGAIN)) {
    if (avcodec_receive_packet(enc, out->packet.get()) != 0) break;
    if (!write_video_packet(out)) break;
    r = avcodec_send_frame(enc, frame);
  }
  if (r < 0 && r != AVERROR(EAGAIN)) {
    out->encode_error = 1;
    return false;
  }
  frame_taken(out, at, input_pts);
  out->submitted += 1;
  drain(out);
  return true;
}

bool output_encode_last_frame(OutputContext *out, AVFrame *frame, std::int64_t input_pts) {
  Placement at = place_frame(out, input_pts);
  frame->pts = at.pts;
  if (avcodec_send_frame(out->video_encoder.get(), frame) < 0) {
    out->encode_error = 1;
    return false;
  }
  frame_taken(out, at, input_pts);
  drain(out);
  return true;
}

bool output_finish(OutputContext *out) {
  avcodec_send_frame(out->video_encoder.get(), nullptr);
  drain(out);
  if (out->audio_hooks.flush != nullptr) out->audio_hooks.flush(out, out->audio_hooks.arg);
  return output_trailer(out);
}

bool output_trailer(OutputContext *out) {
  if (out->muxer == nullptr) return false;
  int r = av_write_trailer(out->muxer.get());
  if (r >= 0) return true;
  report_end_failure(out, r);
  return false;
}

bool output_close_file(OutputContext *out) {
  if (close_file(out)) return true;
  report_end_failure(out, out->file->error());
  return false;
}

void output_write_failed(OutputContext *out, const char *what, int code) {
  if (out->error == nullptr) return;
  char reason[160];
  out->error->set_cause({ErrorCause::WriteFailed, code});
  out->error->note("%s: %s", what, av_error_text(code, reason, sizeof reason));
}

bool output_commit(OutputContext *out) { return out->file == nullptr || out->file->commit(); }

void output_free(OutputContext *out) {
  out->packet.reset();
  out->audio_encoder.reset();
  out->video_encoder.reset();
  out->muxer.reset();
  *out = OutputContext{};  // the file goes too, removed unless committed
}

double output_written_seconds(const OutputContext *out) {
  if (out->last_pts == AV_NOPTS_VALUE) return 0.0;
  // The first frame is always at 0; the last one lasts one frame.
  return static_cast<double>(out->last_pts + out->timing.frame_ticks) * av_q2d(out->timing.time_base);
}

std::int64_t output_size(const char *path, std::int64_t keep) {
  std::int64_t size = file_size(path);
  return size > 0 ? size : keep;
}
