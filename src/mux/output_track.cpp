/*
 * Places a track's packets beside the video on the output's time line. video_start gathers what is
 * known of the video's start, output_origin turns that into an origin tick count in the track's
 * own time base, and move_to_output_time shifts each packet by that origin and decides whether it
 * is kept.
 */
#include "mux/output_track.h"

extern "C" {
#include <libavutil/mathematics.h>
}

VideoStart video_start(const VideoClock &clock, const AVStream *input_video) {
  VideoStart v;
  v.output_start = clock.start_pts;
  v.time_base = clock.time_base;
  if (input_video != nullptr) {
    v.time_base = input_video->time_base;
    v.stream_start = input_video->start_time;
    v.guess_slack =
        video_start_slack(input_video->codecpar->video_delay, input_video->avg_frame_rate, input_video->time_base);
  }
  return v;
}

std::int64_t output_origin(const VideoClock &clock, const AVStream *input_video, AVRational base) {
  const VideoStart v = video_start(clock, input_video);
  const std::int64_t start = video_origin(v, true);
  return start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, v.time_base, base);
}

bool move_to_output_time(AVPacket *packet, std::int64_t origin, bool cue) {
  if (packet->pts != AV_NOPTS_VALUE) packet->pts -= origin;
  if (packet->dts != AV_NOPTS_VALUE) packet->dts -= origin;
  const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (at == AV_NOPTS_VALUE || at >= 0) return true;
  // Example: a cue at pts -3 with duration 10 becomes pts 0, duration 7; a cue ending at or before
  // 0 is dropped.
  if (!cue || at + packet->duration <= 0) return false;
  packet->duration += at;
  packet->pts = packet->dts = 0;
  return true;
}
