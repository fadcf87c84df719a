/*
 * Counts how a video's frames are laid out in fields by passing each decoded frame through an
 * FFmpeg graph of buffer, idet and buffersink. The graph is built from the first frame's size and
 * pixel format. Each frame is then cloned, renumbered and fed in, and whatever the sink has ready
 * is tallied. After the last frame, a null frame flushes the graph so the frames idet still holds
 * are counted too.
 */
#include "support/field_detection.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include "media/ffmpeg_holders.h"
#include "support/media_readback.h"

namespace {

// The graph owns the filters; source and sink point into it and are valid only while it lives.
struct Detector {
  FilterGraphPtr graph;
  AVFilterContext *source = nullptr;
  AVFilterContext *sink = nullptr;
};

bool start(Detector &d, const AVFrame *frame) {
  d.graph.reset(avfilter_graph_alloc());
  if (!d.graph) return false;
  char args[128];
  // The time base is fixed because frames are fed with pts 0, 1, 2… rather than the file's own
  // timestamps.
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", frame->width,
                frame->height, frame->format);
  AVFilterContext *idet = nullptr;
  return avfilter_graph_create_filter(&d.source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                      d.graph.get()) >= 0 &&
         avfilter_graph_create_filter(&idet, avfilter_get_by_name("idet"), "idet", nullptr, nullptr,
                                      d.graph.get()) >= 0 &&
         avfilter_graph_create_filter(&d.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                      d.graph.get()) >= 0 &&
         avfilter_link(d.source, 0, idet, 0) >= 0 && avfilter_link(idet, 0, d.sink, 0) >= 0 &&
         avfilter_graph_config(d.graph.get(), nullptr) >= 0;
}

void count(const AVFrame *frame, FieldCounts &counts) {
  const AVDictionaryEntry *verdict = av_dict_get(frame->metadata, "lavfi.idet.multiple.current_frame", nullptr, 0);
  ++counts.frames;
  // A frame without idet's entry, or with any other value, counts as undetermined.
  const char *value = verdict != nullptr ? verdict->value : "";
  if (std::strcmp(value, "progressive") == 0) ++counts.progressive;
  else if (std::strcmp(value, "tff") == 0) ++counts.top_first;
  else if (std::strcmp(value, "bff") == 0) ++counts.bottom_first;
  else ++counts.undetermined;
}

void take_ready(Detector &d, AVFrame *out, FieldCounts &counts) {
  // Reads until the sink has nothing ready, so one input frame may yield zero or several counted
  // frames.
  while (av_buffersink_get_frame(d.sink, out) >= 0) {
    count(out, counts);
    av_frame_unref(out);
  }
}

}  // namespace

FieldCounts detect_fields(const std::string &path) {
  FieldCounts counts;
  Detector d;
  FramePtr out(av_frame_alloc());
  long long pts = 0;
  bool ok = for_each_video_frame(path, [&](const AVFrame *frame) {
    // The decoder's own interlace flag is tallied apart from idet's verdict, for every decoded
    // frame.
    if (frame->interlaced_frame) ++counts.flagged_interlaced;
    if (!d.graph && !start(d, frame)) return;
    FramePtr copy(av_frame_clone(frame));
    if (!copy) return;
    // The clone leaves the decoded frame untouched.
    copy->pts = pts++;
    if (av_buffersrc_add_frame(d.source, copy.get()) >= 0) take_ready(d, out.get(), counts);
  });
  // The flush runs only when decoding succeeded and a graph was built.
  if (ok && d.graph && av_buffersrc_add_frame(d.source, nullptr) >= 0) take_ready(d, out.get(), counts);
  return counts;
}
