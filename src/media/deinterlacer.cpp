#include "media/deinterlacer.h"

#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Send one frame for every frame; deinterlace the frames flagged interlaced
// (the stream's own flag is put on its frames before they go in), in the
// field order each frame states.
constexpr char kBwdifOptions[] = "mode=send_frame:parity=auto:deint=interlaced";

// The picture formats bwdif reads: planar YUV, grey and planar RGB of 8 to
// 16 bits, with or without alpha. Everything else (packed and semi-planar
// pictures, a capture's yuyv422, say) is converted before it goes in.
bool bwdif_reads(AVPixelFormat format) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                                         AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_FLOAT))) {
    return false;
  }
  if (desc->nb_components > 1 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
  for (int i = 0; i < desc->nb_components; ++i) {
    const AVComponentDescriptor &c = desc->comp[i];
    if (c.depth < 8 || c.shift != 0 || c.offset != 0 || c.step != (c.depth > 8 ? 2 : 1)) return false;
  }
  return true;
}

// What a picture bwdif cannot read becomes: planar 4:4:4, keeping its depth.
AVPixelFormat readable_format(AVPixelFormat format) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  bool deep = desc != nullptr && desc->comp[0].depth > 8;
  return deep ? AV_PIX_FMT_YUV444P16 : AV_PIX_FMT_YUV444P;
}

}  // namespace

FieldOrder stream_field_order(const AVCodecParameters *parameters) {
  FieldOrder order;
  switch (parameters->field_order) {
    // Named by the field coded first, then the one shown first.
    case AV_FIELD_TT:
    case AV_FIELD_BT: order.interlaced = true; order.top_first = true; break;
    case AV_FIELD_BB:
    case AV_FIELD_TB: order.interlaced = true; order.top_first = false; break;
    default: break;
  }
  return order;
}

void Deinterlacer::set_stream(FieldOrder order) {
  release();
  stream_ = order;
}

bool Deinterlacer::wanted(const AVFrame *frame) const { return stream_.interlaced || frame->interlaced_frame; }

bool Deinterlacer::fail(int code, const char *what) {
  if (code == AVERROR(ENOMEM)) {
    failure_.cause = Cause(ErrorCause::OutOfMemory);
    std::snprintf(failure_.text, sizeof failure_.text, "oom");
  } else {
    char reason[96];
    failure_.cause = Cause(ErrorCause::Internal, code);
    std::snprintf(failure_.text, sizeof failure_.text, "deinterlace failed: %s: %s", what,
                  av_error_text(code, reason, sizeof reason));
  }
  return false;
}

void Deinterlacer::report_failure(JobError *error) const { error->fail_job(failure_.cause, "%s", failure_.text); }

// A graph of three filters for pictures like `frame`: the buffer it is fed
// through, bwdif, and the sink it is read from.
bool Deinterlacer::start(const AVFrame *frame) {
  AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  AVPixelFormat graph_format = bwdif_reads(format) ? format : readable_format(format);
  if (!input_) input_.reset(av_frame_alloc());
  if (!output_) output_.reset(av_frame_alloc());
  graph_.reset(avfilter_graph_alloc());
  if (!input_ || !output_ || !graph_) return fail(AVERROR(ENOMEM), "");
  // Nothing but bwdif: no conversion filter may be put in on its own.
  avfilter_graph_set_auto_convert(graph_.get(), AVFILTER_AUTO_CONVERT_NONE);
  char args[160];
  // The frames carry their own timestamps past the graph, so its clock is
  // simply one tick per frame.
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=1/1", frame->width,
                frame->height, static_cast<int>(graph_format));
  AVFilterContext *bwdif = nullptr;
  int r = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_.get());
  if (r >= 0)
    r = avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "bwdif", kBwdifOptions, nullptr,
                                     graph_.get());
  if (r >= 0)
    r = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_.get());
  if (r >= 0) r = avfilter_link(source_, 0, bwdif, 0);
  if (r >= 0) r = avfilter_link(bwdif, 0, sink_, 0);
  if (r >= 0) r = avfilter_graph_config(graph_.get(), nullptr);
  if (r < 0) {
    graph_.reset();
    return fail(r, "bwdif");
  }
  if (graph_format != format) {
    scaler_.reset(sws_getContext(frame->width, frame->height, format, frame->width, frame->height, graph_format,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) return fail(AVERROR(ENOMEM), "");
  } else {
    scaler_.reset();
  }
  width_ = frame->width;
  height_ = frame->height;
  format_ = frame->format;
  return true;
}

// Hands one frame to the graph, converted when bwdif cannot read it.
bool Deinterlacer::push(const AVFrame *frame, std::int64_t timestamp) {
  AVFrame *in = input_.get();
  int r;
  if (scaler_) {
    in->format = readable_format(static_cast<AVPixelFormat>(frame->format));
    in->width = frame->width;
    in->height = frame->height;
    r = av_frame_get_buffer(in, 0);
    if (r >= 0) r = av_frame_copy_props(in, frame);
    if (r >= 0) sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, in->data, in->linesize);
  } else {
    r = av_frame_ref(in, frame);
  }
  if (r < 0) {
    av_frame_unref(in);
    return fail(r, "frame");
  }
  if (stream_.interlaced && !in->interlaced_frame) {
    in->interlaced_frame = 1;
    in->top_field_first = stream_.top_first ? 1 : 0;
  }
  in->pts = static_cast<std::int64_t>(timestamps_.size());
  timestamps_.push_back(timestamp);
  r = av_buffersrc_add_frame(source_, in);  // takes the frame's reference
  av_frame_unref(in);
  return r < 0 ? fail(r, "buffer") : true;
}

// Hands every frame the graph has ready to `next`, each with the timestamp
// of the frame it was made from.
bool Deinterlacer::pass_on(FrameWork &next) {
  AVFrame *out = output_.get();
  for (;;) {
    int r = av_buffersink_get_frame(sink_, out);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return fail(r, "sink");
    std::int64_t timestamp = AV_NOPTS_VALUE;
    if (!timestamps_.empty()) {
      timestamp = timestamps_.front();
      timestamps_.pop_front();
    }
    bool go_on = next.take_frame(out, timestamp);
    av_frame_unref(out);
    if (!go_on) return false;
  }
}

// The graph gives what it still holds and goes.
bool Deinterlacer::end_of_frames(FrameWork &next) {
  if (!graph_) return true;
  int r = av_buffersrc_add_frame(source_, nullptr);
  bool go_on = r < 0 ? fail(r, "end") : pass_on(next);
  graph_.reset();
  source_ = sink_ = nullptr;
  timestamps_.clear();
  return go_on;
}

bool Deinterlacer::filter(const AVFrame *frame, std::int64_t timestamp, FrameWork &next) {
  if (frame == nullptr) return end_of_frames(next);
  if (!graph_ && !started_ && !wanted(frame)) return next.take_frame(frame, timestamp);
  // A picture of another size or format: the graph made for the old one
  // gives its frames first.
  if (graph_ && (frame->width != width_ || frame->height != height_ || frame->format != format_) &&
      !end_of_frames(next)) {
    return false;
  }
  if (!graph_ && !start(frame)) return false;
  started_ = true;
  return push(frame, timestamp) && pass_on(next);
}

void Deinterlacer::release() {
  graph_.reset();
  source_ = sink_ = nullptr;
  scaler_.reset();
  input_.reset();
  output_.reset();
  timestamps_.clear();
  started_ = false;
  failure_ = Failure{};
  width_ = height_ = 0;
  format_ = -1;
}
