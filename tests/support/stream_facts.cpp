/*
 * Opens a file with libavformat and reads facts of its best video stream: codec parameters, colour
 * properties, stream side data for mastering display, light level and rotation, then the first
 * decoded frame's pixel format and side data. trace_headers runs FFmpeg's trace_headers bitstream
 * filter over video packets and captures its log in a string through a process-wide log callback,
 * which is why calls are serialised and the earlier level and the default callback are restored
 * afterwards.
 */
#include "support/stream_facts.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "media/ffmpeg_holders.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

// av_bsf_free takes a pointer to the pointer; this adapts it to unique_ptr.
struct BsfFreer {
  void operator()(AVBSFContext *b) const { av_bsf_free(&b); }
};

// Set only while trace_headers runs; while it is null, log_to_text drops every message.
std::string *g_log = nullptr;

void log_to_text(void *, int level, const char *format, va_list args) {
  if (g_log == nullptr || level > AV_LOG_TRACE) return;
  char line[1024];
  // A longer message is cut to 1023 characters.
  std::vsnprintf(line, sizeof line, format, args);
  *g_log += line;
}

}  // namespace

StreamFacts read_stream_facts(const std::string &path) {
  StreamFacts f;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return f;
  // From here the holder closes the input on every return.
  InputContextPtr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return f;
  int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return f;
  // Set only once a video stream is found; before that every field keeps its default.
  f.opened = true;
  const AVStream *st = raw->streams[video];
  const AVCodecParameters *par = st->codecpar;
  f.codec = avcodec_get_name(par->codec_id);
  f.codec_tag = par->codec_tag;
  f.primaries = par->color_primaries;
  f.transfer = par->color_trc;
  f.matrix = par->color_space;
  // Side data is copied by value, so the facts outlive the closed context.
  if (const std::uint8_t *d = av_stream_get_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr)) {
    f.has_display = true;
    f.display = *reinterpret_cast<const AVMasteringDisplayMetadata *>(d);
  }
  if (const std::uint8_t *d = av_stream_get_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr)) {
    f.has_light = true;
    f.light = *reinterpret_cast<const AVContentLightMetadata *>(d);
  }
  if (const std::uint8_t *d = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    f.has_rotation = true;
    // av_display_rotation_get gives degrees, counterclockwise.
    f.rotation = av_display_rotation_get(reinterpret_cast<const std::int32_t *>(d));
  }
  bool first = true;
  for_each_video_frame(path, [&](const AVFrame *frame) {
    // Only the first frame is recorded; later frames are ignored.
    if (!first) return;
    first = false;
    const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    f.pix_fmt = name != nullptr ? name : "";
    f.frame_has_display = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA) != nullptr;
    f.frame_has_light = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL) != nullptr;
  });
  f.size_bytes = static_cast<std::int64_t>(read_file(path).size());
  return f;
}

std::string trace_headers(const std::string &path, int packets) {
  // The log callback and g_log are process-wide, so two traces at once would mix their logs.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> hold(one_at_a_time);
  std::string log;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return log;
  InputContextPtr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return log;
  int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVBSFContext *b = nullptr;
  // Without a video stream or a filter context the log stays empty.
  if (video < 0 || av_bsf_alloc(av_bsf_get_by_name("trace_headers"), &b) < 0) return log;
  std::unique_ptr<AVBSFContext, BsfFreer> bsf(b);
  // The filter needs its input parameters and time base before av_bsf_init.
  avcodec_parameters_copy(b->par_in, raw->streams[video]->codecpar);
  b->time_base_in = raw->streams[video]->time_base;
  int level = av_log_get_level();
  g_log = &log;
  av_log_set_callback(log_to_text);
  av_log_set_level(AV_LOG_TRACE);
  if (av_bsf_init(b) >= 0) {
    PacketPtr packet(av_packet_alloc());
    // `packets` counts only video packets the filter accepted: with 3, reading stops after the
    // third of them.
    while (packets > 0 && av_read_frame(raw, packet.get()) >= 0) {
      if (packet->stream_index == video && av_bsf_send_packet(b, packet.get()) >= 0) {
        --packets;
        while (av_bsf_receive_packet(b, packet.get()) >= 0) av_packet_unref(packet.get());
      }
      av_packet_unref(packet.get());
    }
  }
  av_log_set_level(level);
  av_log_set_callback(av_log_default_callback);
  g_log = nullptr;
  return log;
}
