#include "pipeline/stabilize_pass.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "base/containers.h"
#include "base/text.h"
#include "formats/plan_file.h"
#include "formats/settings_file.h"
#include "media/ffmpeg_holders.h"
#include "media/frame_source.h"
#include "media/open_file.h"
#include "media/rates.h"
#include "motion/shakiness.h"
#include "motion/smoothing.h"
#include "mux/output.h"
#include "mux/side_by_side.h"
#include "pipeline/encoding_choice.h"
#include "pipeline/frame_render.h"
#include "pipeline/optical_plan.h"
#include "pipeline/output_tracks.h"
#include "pipeline/path_checks.h"

namespace {

// Everything one stabilization owns. Members are declared so that
// destruction releases the frames, then the output with its tracks, then
// (last) the input with its video decoder; the pass closes and frees the
// output explicitly before.
struct StabilizeJob {
  const StabilizeRequest *request = nullptr;
  const JobControl *control = nullptr;
  StabilizeResult *result = nullptr;
  FrameSource source;
  int width = 0, height = 0;
  double fps = 30.0;
  double duration = 0.0;
  std::vector<Correction> corrections;
  double zoom = 1.0;
  // The paths the plan file shows; released once it is written.
  std::vector<PathPoint> camera, followed;
  TextFileWriter plan_file;  // the plan, written beside its path until the job succeeds
  const Container *container = nullptr;  // the output's
  VideoTrackSettings video;              // the output's video: its timing and encoder
  Output out;
  bool output_open = false;  // opened at the first decoded frame
  // The other streams' packets that came before the output was open, for
  // its tracks, in the file's order.
  std::vector<PacketPtr> early_packets;
  std::vector<AskedTrack> asked_tracks;  // the tracks the options asked for, for the report's notes
  SideBySide compare;           // the before-and-after video, when asked
  bool comparing = false;       // `compare` is open
  FrameRenderer renderer;
  int frame_counter = 0;
  int frames_rendered = 0;  // every frame warped so far, also past the path's end
  int frames_written = 0;   // every frame the encoder took: the output's frame count
  int frames_total = 0;
  bool failed = false;  // the error text is set; the job ends failed (or cancelled)
  bool cancelled_in_plan = false;  // the optical mode's measuring pass was stopped
};

void fail(StabilizeJob &job, Cause cause, const char *message) {
  job.result->error.fail_job(cause, "%s", message);
  job.failed = true;
}

bool open_job_input(StabilizeJob &job) {
  if (!job.source.open(job.request->input_path, *job.control, &job.result->error)) {
    job.failed = true;
    return false;
  }
  const AVStream *video = job.source.video_stream();
  job.width = video->codecpar->width;
  job.height = video->codecpar->height;
  if (job.width <= 63 || job.height <= 63 || job.width % 2 || job.height % 2) {
    char text[128];
    format_text(text, sizeof text, "unsupported video %dx%d (need even, >=64)", job.width, job.height);
    fail(job, ErrorCause::InputUnsupported, text);
    return false;
  }
  job.fps = stabilize_fps(video);
  job.duration = pass_duration(job.source.input(), video);
  return true;
}

// The output's container and video track. A container that cannot hold the
// video fails the job here, before the input is read.
bool plan_output(StabilizeJob &job) {
  const StabilizeRequest &request = *job.request;
  job.container = request.container != nullptr ? request.container : &container_for_path(request.output_path);
  job.video = video_track_settings(output_video_params(job.source.input(), job.source.video_stream(), job.fps),
                                   *job.container);
  apply_output_encoding(request.encoding, source_video(job.source.input(), job.source.video_stream()),
                        &job.video.encoder);
  const char *codec = avcodec_get_name(job.video.encoder.codec);
  if (!container_holds(*job.container, TrackKind::kVideo, codec)) {
    job.result->error.fail(ErrorCause::BadRequest, "output format %s cannot hold %s video", job.container->extension,
                           codec);
    job.failed = true;
    return false;
  }
  // The before-and-after video is H.264 whatever the output's codec.
  const Container &compare = container_for_path(request.compare_path);
  if (request.compare_path[0] != '\0' && !container_holds(compare, TrackKind::kVideo, "h264")) {
    job.result->error.fail(ErrorCause::BadRequest, "compare format %s cannot hold h264 video", compare.extension);
    job.failed = true;
    return false;
  }
  return true;
}

// The optical mode's corrections: a measuring pass over the input first,
// as long as the analysis's path when there is one (`path` null: none).
bool plan_optical(StabilizeJob &job, const std::vector<PathPoint> *path) {
  OpticalPlanRequest plan_request;
  plan_request.input_path = job.request->input_path;
  plan_request.coarse = path;
  plan_request.strength = job.request->strength;
  plan_request.auto_strength = job.request->auto_strength;
  plan_request.crop_max = job.request->crop_max;
  plan_request.max_crop = job.request->max_crop;
  plan_request.lock_horizon = job.request->lock_horizon;
  plan_request.width = job.width;
  plan_request.height = job.height;
  plan_request.fps = job.fps;
  OpticalPlan plan;
  const MeasureStatus status = plan_optical_corrections(plan_request, *job.control, &plan, &job.result->error);
  if (status != MeasureStatus::Measured) {
    job.cancelled_in_plan = status == MeasureStatus::Cancelled;
    job.failed = true;
    return false;
  }
  job.corrections = std::move(plan.corrections);
  job.zoom = plan.zoom;
  job.result->crop_percent = plan.crop_percent;
  job.result->strength = plan.strength;
  if (job.request->plan_path[0] != '\0') {
    job.camera = std::move(plan.camera);
    job.followed = std::move(plan.smooth);
  }
  return true;
}

bool plan_corrections(StabilizeJob &job) {
  const StabilizeRequest &request = *job.request;
  StabilizeResult &result = *job.result;
  std::vector<PathPoint> path;
  TransformsInput input;
  input.path = request.input_path;
  input.width = job.width;
  input.height = job.height;
  input.stamp = media_file_stamp(job.source.input());
  switch (load_job_transforms(request.transforms, input, path, result.trf_path, &result.error)) {
    case TransformsStatus::Loaded: break;
    case TransformsStatus::Missing: {
      // The optical mode measures the path itself, unless the caller named a
      // transforms or settings file that could not be read: that is a
      // mistake to report, not to work around.
      const bool named = request.transforms.option[0] != '\0' || request.transforms.settings[0] != '\0';
      if (request.optical && !named) return plan_optical(job, nullptr);
      fail(job, ErrorCause::NoTransforms, "no transforms \xE2\x80\x94 run analyze first");
      return false;
    }
    case TransformsStatus::Mismatch: job.failed = true; return false;  // the texts name the mismatch
  }
  if (request.optical) return plan_optical(job, &path);
  const int strength =
      request.auto_strength ? suggested_strength(path_shakiness(path, job.width, job.height)) : request.strength;
  MovingAveragePlan plan;
  PlanLimits limits;
  limits.lock_horizon = request.lock_horizon;
  if (request.max_crop >= 0.0) limits.min_zoom = std::clamp(1.0 - request.max_crop / 100.0, 0.6, 1.0);
  if (!plan_moving_average(path, strength, job.width, job.height, request.crop_max, &plan, limits)) {
    fail(job, ErrorCause::OutOfMemory, "oom");
    return false;
  }
  job.corrections = std::move(plan.corrections);
  job.zoom = plan.zoom;
  result.crop_percent = plan.crop_percent;
  result.strength = strength;
  if (request.plan_path[0] != '\0') {
    job.camera = std::move(path);
    job.followed = std::move(plan.smoothed);
  }
  return true;
}

// Writes the plan file, when asked, beside its path: it takes the path's
// place only once the output has (commit_plan).
bool write_plan_file(StabilizeJob &job) {
  const StabilizeRequest &request = *job.request;
  if (request.plan_path[0] == '\0') return true;
  PlanTable table;
  table.mode = request.optical ? "optical" : "smooth";
  table.strength = job.result->strength;
  table.zoom = job.zoom;
  table.crop_percent = job.result->crop_percent;
  table.camera = &job.camera;
  table.followed = &job.followed;
  table.corrections = &job.corrections;
  const bool written = job.plan_file.open(request.plan_path, CreateMode::Replace) &&
                       write_plan(job.plan_file.stream(), table);
  job.camera = {};
  job.followed = {};
  if (!written) {
    job.plan_file.abandon();
    job.result->error.fail({ErrorCause::WriteFailed, AVERROR(errno)}, "cannot write plan %s", request.plan_path);
    job.failed = true;
  }
  return written;
}

bool open_video_decoder(StabilizeJob &job) {
  if (job.source.open_decoder(kRenderDecoderTexts, &job.result->error)) return true;
  job.failed = true;
  return false;
}

// What the output's tracks need before the first packet (the audio decoder
// and the resampler); their failures end the job.
bool start_output_tracks(StabilizeJob &job) {
  ErrorCause cause = ErrorCause::None;
  if (const char *message = job.out.start_tracks(&cause)) {
    fail(job, cause, message);
    return false;
  }
  return true;
}

// Hands the packets kept while the output was not open to their tracks, in
// the file's order. Called once the first frame is written: the input time
// at which the output starts is then known, and every packet of a track is
// moved onto the output's time line by the same amount (a decoder that
// gives its first frame a later time than the stream's start would
// otherwise move the first packets less than the rest, and their times
// would go backwards).
void write_early_packets(StabilizeJob &job) {
  for (PacketPtr &packet : job.early_packets) job.out.write_packet(packet.get());
  job.early_packets.clear();
}

// Opens the output at the first decoded frame (null: the input ended
// without one). A deeper output takes what its stream's side data lacked of
// the mastering display and light level from that frame's side data: the
// bitstream's SEI, all that a stream in MPEG-TS, say, carries. Then the
// tracks start; the packets that came before the frame follow it (see
// write_early_packets).
bool open_output(StabilizeJob &job, const AVFrame *first) {
  if (first != nullptr && job.video.encoder.bit_depth > 8) add_frame_hdr_metadata(first, &job.video.encoder.hdr);
  if (!job.out.open(job.request->output_path, *job.container, job.video, &job.result->error, job.control)) {
    job.failed = true;
    return false;
  }
  job.output_open = true;
  job.result->notes = left_out_notes(job.asked_tracks, *job.container);
  if (!start_output_tracks(job)) return false;
  if (first == nullptr) write_early_packets(job);
  return true;
}

// A packet of another stream before the output is open: kept for its track.
void keep_early_packet(StabilizeJob &job, const AVPacket *packet) {
  if (!job.out.takes_packets_of(packet->stream_index)) return;
  PacketPtr copy(av_packet_clone(packet));
  if (copy == nullptr) {
    fail(job, ErrorCause::OutOfMemory, "oom");
    return;
  }
  job.early_packets.push_back(std::move(copy));
}

// Warps and sharpens one decoded picture by its correction into the frame the
// encoder takes; null when memory ran out. The job's zoom times the frame's
// own scale (1 but in the optical mode, which smooths the camera's zoom).
AVFrame *render(StabilizeJob &job, const AVFrame *decoded, const Correction &c) {
  const double zoom = job.zoom * c.scale;
  const WarpParams params{c.tx, c.ty, c.angle, zoom};
  AVFrame *out = job.renderer.render(decoded, params, job.request->sharpen != 0);
  if (out == nullptr) return nullptr;
  if (const FrameWarpHook *hook = job.request->warp_hook; hook != nullptr && hook->on_frame != nullptr) {
    hook->on_frame(hook->context, job.frames_rendered, FrameWarp{c.tx, c.ty, c.angle, zoom});
  }
  ++job.frames_rendered;
  return out;
}

// The frames the progress counts to. A path the analysis of this input
// made (found through the registry or its settings file) has one row per
// frame the decoder gives, which the rate and duration cannot tell when a
// capture dropped frames; a transforms file named directly may belong to a
// cut or another version of the video, so the estimate stands beside it.
int progress_total(const StabilizeRequest &request, double duration, double fps, int rows) {
  if (request.transforms.option[0] == '\0') return rows;
  return std::max(frame_estimate(duration, fps, 4.0), rows);
}

void publish_progress(StabilizeJob &job) {
  int percent = static_cast<int>(100.0 * job.frame_counter / job.frames_total);
  job.control->set_progress(job.frame_counter, std::min(99, percent));
}

// Renders and encodes one decoded frame with the next path row. Returns false
// when the frame loop must end at once.
bool render_and_encode(StabilizeJob &job, const AVFrame *decoded, std::int64_t timestamp) {
  const int n = static_cast<int>(job.corrections.size());
  int row = std::min(job.frame_counter, n - 1);
  job.frame_counter = row;
  AVFrame *out = render(job, decoded, job.corrections[static_cast<std::size_t>(row)]);
  if (out == nullptr) {
    fail(job, ErrorCause::OutOfMemory, "oom");
    return false;
  }
  // The pair first: the encoder of the output may still change the
  // rendered frame's metadata once it takes it.
  if (job.comparing && !job.compare.write(decoded, out, timestamp)) {
    if (!job.compare.failed()) fail(job, ErrorCause::OutOfMemory, "oom");
    return false;
  }
  if (!job.out.write_video_frame(out, timestamp)) return false;
  ++job.frames_written;
  ++job.frame_counter;
  publish_progress(job);
  return true;
}

// What the reading of the input does: renders and encodes every frame, and
// hands the other packets to the output's tracks. An encoding failure (a
// frame refused, a write that failed) ends it after the packet at hand.
class RenderFrames final : public FrameWork {
 public:
  explicit RenderFrames(StabilizeJob &job) : job_(job) {}
  bool take_frame(const AVFrame *frame, std::int64_t timestamp) override {
    if (!job_.output_open && !open_output(job_, frame)) return false;
    if (!render_and_encode(job_, frame, timestamp)) return false;
    if (!job_.early_packets.empty()) write_early_packets(job_);
    return true;
  }
  void take_other_packet(const AVPacket *packet) override {
    if (job_.output_open)
      job_.out.write_packet(packet);
    else
      keep_early_packet(job_, packet);
  }
  bool wants_more() override {
    return !job_.failed && !job_.out.failed() && !(job_.comparing && job_.compare.failed());
  }

 private:
  StabilizeJob &job_;
};

// Reads the input once. Returns true when it reached the end of the input
// with the output open (the caller then finishes the output), false when it
// stopped early (cancellation, a read error, an output that did not open or
// an encoding failure: only the trailer follows, if the output is open).
bool frame_loop(StabilizeJob &job) {
  RenderFrames work(job);
  switch (job.source.read(*job.control, work, &job.result->error)) {
    case SourceEnd::Finished: return job.output_open || open_output(job, nullptr);
    case SourceEnd::Failed: job.failed = true; return false;
    case SourceEnd::Cancelled:
    case SourceEnd::Stopped: return false;
  }
  return false;
}

// Decides how the job ended, once the output file is closed; a job that
// succeeded moves its file over the output path here.
PassOutcome outcome(StabilizeJob &job, bool file_complete, bool compare_complete) {
  StabilizeResult &result = *job.result;
  if (job.control->cancelled()) return PassOutcome::Cancelled;
  if (job.failed) return PassOutcome::Failed;
  if (job.out.failed()) {
    // The audio stage names the cause when it has one ("oom" for samples
    // that found no memory); a failed write has recorded its cause, and its
    // reason in the process-wide text, and keeps them.
    if (result.error.job[0] == '\0') result.error.fail_job(ErrorCause::EncodeFailed, "encode error");
    return PassOutcome::Failed;
  }
  if (!file_complete) {
    // The trailer or the last writes did not reach the file (a full disk):
    // it is not a playable output. The output has recorded the cause and
    // named the reason in the process-wide text.
    result.error.fail_job(ErrorCause::WriteFailed, "write trailer failed");
    return PassOutcome::Failed;
  }
  if (job.frame_counter <= 1) {
    result.error.fail_job(ErrorCause::InputUnsupported, "no frames encoded");
    return PassOutcome::Failed;
  }
  const char *compare_path = job.request->compare_path;
  if (job.comparing && (job.compare.failed() || !compare_complete)) {
    // Its failed write has recorded the cause and the system's reason.
    result.error.fail_job(ErrorCause::WriteFailed, "cannot write compare video %s", compare_path);
    return PassOutcome::Failed;
  }
  const CommitRule rule = job.request->overwrite ? CommitRule::Replace : CommitRule::NoReplace;
  const char *output_path = job.request->output_path;
  switch (job.out.commit(rule)) {
    case CommitResult::Done: break;
    case CommitResult::Exists:
      // Another program's file, or another job's output: it is not ours to
      // replace.
      result.error.fail(ErrorCause::BadRequest, "output %s appeared during the job; nothing replaced", output_path);
      return PassOutcome::Failed;
    case CommitResult::Failed:
      result.error.fail({ErrorCause::WriteFailed, AVERROR(errno)}, "cannot replace output file %s", output_path);
      return PassOutcome::Failed;
  }
  if (job.request->plan_path[0] != '\0' && !job.plan_file.commit()) {
    result.error.fail({ErrorCause::WriteFailed, AVERROR(errno)}, "cannot replace plan file %s",
                      job.request->plan_path);
    return PassOutcome::Failed;
  }
  if (!job.comparing) return PassOutcome::Done;
  switch (job.compare.commit(rule)) {
    case CommitResult::Done: return PassOutcome::Done;
    case CommitResult::Exists:
      result.error.fail(ErrorCause::BadRequest, "compare %s appeared during the job; nothing replaced", compare_path);
      return PassOutcome::Failed;
    case CommitResult::Failed: break;
  }
  result.error.fail({ErrorCause::WriteFailed, AVERROR(errno)}, "cannot replace compare file %s", compare_path);
  return PassOutcome::Failed;
}

// Runs the job from its planned output (opened at the first frame) to its
// outcome.
PassOutcome run_frames(StabilizeJob &job) {
  StabilizeResult &result = *job.result;
  bool trailer_written = false;
  bool compare_trailer_written = false;
  if (open_video_decoder(job)) {
    int n = static_cast<int>(job.corrections.size());
    job.frames_total = progress_total(*job.request, job.duration, job.fps, n);
    job.control->set_frames_total(job.frames_total);
    job.control->set_pass(1);
    const bool finished = frame_loop(job);
    trailer_written = finished ? job.out.finish() : job.out.write_trailer();
    if (job.comparing) compare_trailer_written = finished ? job.compare.finish() : job.compare.write_trailer();
    // The frames of the output: a video longer than its path repeats the
    // last row, and those frames count too.
    result.frames = job.frames_written;
    result.duration_s = job.out.written_seconds();
  }
  // Close and free: the file first, then the frames, packets and decoder,
  // then the output's tracks, encoders and container (and with them the
  // output file, unless it took the output path's place).
  bool file_complete = job.out.close_file() && trailer_written;
  bool compare_complete = job.comparing && job.compare.close_file() && compare_trailer_written;
  job.early_packets.clear();
  job.renderer.release();
  job.source.release_decoder();
  PassOutcome ended = outcome(job, file_complete, compare_complete);
  job.out.release();
  job.compare.release();
  job.corrections.clear();
  job.source.close();
  if (ended == PassOutcome::Done) {
    result.elapsed_ms = perf_elapsed_ms(job.request->start);
    result.size_bytes = output_size(job.request->output_path, result.size_bytes);
  }
  return ended;
}

// Opens the input, plans the corrections and the output, then renders.
PassOutcome run(StabilizeJob &job) {
  const StabilizeRequest &request = *job.request;
  if (!open_job_input(job)) return job.control->cancelled() ? PassOutcome::Cancelled : PassOutcome::Failed;
  if (!plan_output(job)) return PassOutcome::Failed;
  if (!plan_corrections(job)) return job.cancelled_in_plan ? PassOutcome::Cancelled : PassOutcome::Failed;
  if (!write_plan_file(job)) return PassOutcome::Failed;
  // A transforms file found through the registry or a settings file may be
  // the very file the output would replace.
  const char *problem = transforms_output_problem(job.result->trf_path, request.output_path);
  if (problem == nullptr) problem = plan_transforms_problem(request.plan_path, job.result->trf_path);
  if (problem == nullptr) problem = compare_transforms_problem(request.compare_path, job.result->trf_path);
  if (problem != nullptr) {
    job.result->error.fail(ErrorCause::BadRequest, "%s", problem);
    return PassOutcome::Failed;
  }
  TrackOptions tracks;
  tracks.keep_audio = request.keep_audio != 0;
  tracks.all_audio = request.all_audio;
  tracks.copy_audio = request.copy_audio;
  tracks.subtitles = request.subtitles;
  job.asked_tracks = add_output_tracks(job.out, job.source.input(), job.source.video_index(),
                                       job.source.audio_index(), *job.container, tracks);
  OutputExtras extras;
  extras.input = job.source.input();
  extras.input_video = job.source.video_index();
  extras.metadata = request.metadata;
  extras.faststart = request.faststart;
  job.out.set_extras(extras);
  if (request.compare_path[0] != '\0') {
    if (!job.compare.open(request.compare_path, job.video.input, &job.result->error, job.control))
      return PassOutcome::Failed;
    job.comparing = true;
  }
  job.renderer.set_output(encoder_pixel_format(job.video.encoder), job.width, job.height);
  return run_frames(job);
}

}  // namespace

StabilizeResult run_stabilize(const StabilizeRequest &request, const JobControl &control) {
  StabilizeResult result;
  result.outcome = guarded_pass(control, &result.error, [&] {
    StabilizeJob job;
    job.request = &request;
    job.control = &control;
    job.result = &result;
    return run(job);
  });
  return result;
}
