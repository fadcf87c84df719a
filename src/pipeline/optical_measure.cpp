// The first pass of the "optical" mode.
#include "pipeline/optical_measure.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/dsp_context.h"
#include "media/ffmpeg_holders.h"
#include "media/input.h"
#include "media/luma_scaling.h"
#include "media/video_decoder.h"
#include "motion/camera_choice.h"
#include "motion/pair_motion.h"
#include "pipeline/row_executor.h"

namespace {

struct MeasureJob {
  const JobControl *control = nullptr;
  JobError *error = nullptr;
  MeasuredPath *measured = nullptr;
  InputContextPtr input;
  int video_index = -1;
  VideoDecoder decoder;
  SwsContextPtr scaler;
  FramePtr scaled;
  PacketPtr packet;
  MeasureSize size{};
  double sx = 1.0, sy = 1.0;
  std::vector<std::uint8_t> previous, current;
  CameraChoice choice;
  int frames = 0;  // decoded frames so far
  int rows = 0;    // frames the path needs
  bool failed = false;
};

void fail(MeasureJob &job, const char *message) {
  job.error->fail_job("%s", message);
  job.failed = true;
}

bool open_decoder(MeasureJob &job, const char *input_path) {
  AVFormatContext *raw = nullptr;
  int audio_index = -1;
  if (open_input(input_path, &raw, &job.video_index, &audio_index, job.error) != 0) return false;
  job.input.reset(raw);
  const AVStream *video = job.input->streams[job.video_index];
  switch (job.decoder.open(video)) {
    case VideoDecoderStatus::Ok: break;
    case VideoDecoderStatus::NoDecoder: fail(job, "no decoder"); return false;
    case VideoDecoderStatus::NoMemory: fail(job, "oom"); return false;
    case VideoDecoderStatus::OpenFailed: fail(job, "vdec open failed"); return false;
  }
  job.scaled.reset(av_frame_alloc());
  job.packet.reset(av_packet_alloc());
  if (!job.scaled || !job.packet) {
    fail(job, "oom");
    return false;
  }
  const AVCodecParameters *par = video->codecpar;
  job.size = measurement_size(par->width, par->height);
  job.sx = static_cast<double>(par->width) / job.size.width;
  job.sy = static_cast<double>(par->height) / job.size.height;
  job.scaled->format = AV_PIX_FMT_YUV420P;
  job.scaled->width = job.size.width;
  job.scaled->height = job.size.height;
  if (av_frame_get_buffer(job.scaled.get(), 0) < 0) {
    fail(job, "oom");
    return false;
  }
  const std::size_t pixels = static_cast<std::size_t>(job.size.width) * job.size.height;
  job.previous.resize(pixels);
  job.current.resize(pixels);
  return true;
}

// Scales one decoded picture's luma to the measurement size (as gray when
// its first plane is the luma), packs and blurs it into job.current.
bool make_image(MeasureJob &job, const AVFrame *frame) {
  AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
  AVPixelFormat target = AV_PIX_FMT_YUV420P;
  if (luma_plane_scales_alone(source)) source = target = AV_PIX_FMT_GRAY8;
  job.scaler.reset(sws_getCachedContext(job.scaler.release(), frame->width, frame->height, source,
                                        job.size.width, job.size.height, target, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
  if (!job.scaler) return false;
  sws_scale(job.scaler.get(), frame->data, frame->linesize, 0, frame->height, job.scaled->data,
            job.scaled->linesize);
  const int w = job.size.width, h = job.size.height;
  for (int y = 0; y < h; ++y)
    std::memcpy(job.current.data() + static_cast<std::size_t>(y) * w,
                job.scaled->data[0] + static_cast<std::ptrdiff_t>(y) * job.scaled->linesize[0], w);
  dsp_context().boxblur3({job.current.data(), w, w, h});
  return true;
}

void take_frame(MeasureJob &job, const AVFrame *frame) {
  if (job.frames >= job.rows) return;  // the path has no row for it
  if (frame->width <= 0 || frame->height <= 0 || !make_image(job, frame)) {
    fail(job, "sws init failed");
    return;
  }
  if (job.frames > 0) {
    const int w = job.size.width, h = job.size.height;
    // The blocks are shared with the helper thread of the row executor.
    job.choice.add(measure_pair(LumaView{job.previous.data(), w, h, w}, LumaView{job.current.data(), w, h, w},
                                job.choice.last(), nullptr, run_rows_split));
  }
  job.previous.swap(job.current);
  ++job.frames;
  job.control->set_progress(job.frames, std::min(99, static_cast<int>(100.0 * job.frames / job.rows)));
}

// Sends one packet (null: the end of the input) and takes the frames it gives.
void decode(MeasureJob &job, const AVPacket *packet) {
  job.decoder.decode(packet, [&job](const AVFrame *frame, std::int64_t) {
    take_frame(job, frame);
    return !job.failed;
  });
}

MeasureStatus decode_all(MeasureJob &job) {
  const JobControl &control = *job.control;
  while (av_read_frame(job.input.get(), job.packet.get()) >= 0) {
    if (job.packet->stream_index == job.video_index) decode(job, job.packet.get());
    av_packet_unref(job.packet.get());
    if (control.cancelled()) return MeasureStatus::Cancelled;
    if (job.failed) return MeasureStatus::Failed;
    // Frames beyond the path have no row to measure for.
    if (job.frames >= job.rows) return MeasureStatus::Measured;
  }
  if (control.cancelled()) return MeasureStatus::Cancelled;
  if (int e = input_read_error(job.input.get())) {
    report_read_failure(e, job.error);
    return MeasureStatus::Failed;
  }
  decode(job, nullptr);
  return job.failed ? MeasureStatus::Failed : MeasureStatus::Measured;
}

}  // namespace

MeasureStatus measure_camera_path(const char *input_path, int rows, const JobControl &control,
                                  MeasuredPath *measured, JobError *error) {
  MeasureJob job;
  job.control = &control;
  job.error = error;
  job.measured = measured;
  job.rows = std::max(rows, 1);
  start_measured_path(*measured);
  if (!open_decoder(job, input_path)) return MeasureStatus::Failed;
  control.set_frames_total(job.rows);
  const MeasureStatus status = decode_all(job);
  if (status != MeasureStatus::Measured) return status;
  for (const PairMotion &m : job.choice.motions()) add_measured_pair(*measured, m, job.sx, job.sy);
  // A video shorter than its path adds no motion for the missing frames.
  while (static_cast<int>(measured->path.size()) < job.rows) {
    measured->path.push_back(measured->path.back());
    measured->log_zoom.push_back(measured->log_zoom.back());
  }
  return status;
}
