#include "mux/output_track.h"

extern "C" {
#include <libavutil/mathematics.h>
}

std::int64_t output_origin(const VideoClock &clock, const AVStream *input_video, AVRational base) {
  std::int64_t start = clock.start_pts;
  AVRational start_base = clock.time_base;
  if (start == AV_NOPTS_VALUE && input_video != nullptr) {
    start = input_video->start_time;
    start_base = input_video->time_base;
  }
  return start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, start_base, base);
}

bool move_to_output_time(AVPacket *packet, std::int64_t origin, bool cue) {
  if (packet->pts != AV_NOPTS_VALUE) packet->pts -= origin;
  if (packet->dts != AV_NOPTS_VALUE) packet->dts -= origin;
  const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (at == AV_NOPTS_VALUE || at >= 0) return true;
  if (!cue || at + packet->duration <= 0) return false;
  packet->duration += at;
  packet->pts = packet->dts = 0;
  return true;
}
