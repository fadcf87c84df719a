// The first pass of the "optical" mode.
#include "pipeline/optical_measure.h"

#include <algorithm>
#include <climits>
#include <new>

#include "media/frame_source.h"
#include "media/rates.h"
#include "motion/camera_choice.h"
#include "motion/luma_pyramid.h"
#include "motion/pair_motion.h"
#include "pipeline/hand_over_ring.h"
#include "pipeline/luma_images.h"
#include "pipeline/row_executor.h"
#include "platform/threads.h"

namespace {

// The most pairs a stretch without motion may span and still be bridged:
// a fade's darkest frames or a flash, not a cut.
constexpr int kBridgeFrames = 8;

// One reduced picture and its pyramid, made on the decoding thread.
struct ReducedImage {
  std::vector<std::uint8_t> bytes;
  LumaPyramid levels;  // level 0 is `bytes`
};

// The images on their way from the decoding thread to the measuring one, in
// order. The measuring thread holds the two images of the pair it measures,
// and frees the older one when it is done; the decoding thread reduces each
// picture into the next free slot, so it runs at most two images ahead.
using ImageRing = HandOverRing<ReducedImage>;

// Measures the motions of every pair of consecutive frames as they come,
// until the path has a row for each; the camera's among them is chosen at
// the end, over the whole clip. The frames are decoded and reduced on the
// reading thread while a thread of its own measures the pairs before them,
// in order, so the path is the same as when one thread does both.
class MeasurePairs final : public FrameWork {
 public:
  // rows: the frames the path needs (INT_MAX: every frame); expected: the
  // frames the progress counts to.
  MeasurePairs(int rows, int expected, const JobControl &control, JobError &error)
      : control_(control), error_(error), rows_(rows), expected_(std::max(expected, 1)) {}

  ~MeasurePairs() { finish(); }

  bool open(int width, int height) {
    const MeasureSize size = measurement_size(width, height);
    sx_ = static_cast<double>(width) / size.width;
    sy_ = static_cast<double>(height) / size.height;
    switch (images_.open(width, height, size.width, size.height, SWS_BICUBIC)) {
      case LumaSetup::Ok: break;
      case LumaSetup::NoScaler: return fail(ErrorCause::InputUnsupported, "sws init failed");
      case LumaSetup::NoMemory: return fail(ErrorCause::OutOfMemory, "oom");
    }
    try {
      for (ReducedImage &slot : ring_.slots()) slot.bytes.assign(static_cast<std::size_t>(size.width) * size.height, 0);
    } catch (const std::bad_alloc &) {
      return fail(ErrorCause::OutOfMemory, "oom");
    }
    // Without a thread of its own the reading thread measures each pair
    // itself, after reducing its second picture.
    threaded_ = thread_create(&thread_, &MeasurePairs::measuring_thread, this);
    return true;
  }

  bool take_frame(const AVFrame *frame, std::int64_t) override {
    if (frames_ >= rows_) return false;  // the path has no row for it
    ReducedImage *slot = ring_.next_free();
    if (slot == nullptr) return fail(ErrorCause::OutOfMemory, "oom");
    if (!images_.reduce(frame, slot->bytes.data())) return fail(ErrorCause::InputUnsupported, "sws init failed");
    build_measure_pyramid(LumaView{slot->bytes.data(), images_.width(), images_.height(), images_.width()},
                          &slot->levels);
    ring_.publish();
    if (!threaded_ && !measure_images(false)) return fail(ErrorCause::OutOfMemory, "oom");
    ++frames_;
    control_.set_progress(frames_, std::min(99, static_cast<int>(100.0 * frames_ / expected_)));
    return true;
  }

  // Frames beyond the path have no row to measure for.
  bool wants_more() override { return frames_ < rows_; }

  // Waits until every image handed over is measured. False when the
  // measuring ran out of memory.
  bool finish() {
    ring_.finish();
    if (threaded_) {
      thread_join(thread_);
      threaded_ = false;
    }
    return !out_of_memory_;
  }

  bool failed() const { return failed_; }
  int frames() const { return frames_; }

  // The camera's path: the motion chosen in each pair, added up.
  void build(MeasuredPath &measured) const { build_measured_path(measured, choice_.motions(), bridges_, sx_, sy_); }

  bool fail(Cause cause, const char *message) {
    error_.fail_job(cause, "%s", message);
    failed_ = true;
    return false;
  }

 private:
  static void *measuring_thread(void *self) {
    static_cast<MeasurePairs *>(self)->measure_images(true);
    return nullptr;
  }

  // Measures the pairs whose images have come; with `wait`, also those
  // still to come, until the last. False (and the ring stopped) when it ran
  // out of memory.
  bool measure_images(bool wait) {
    try {
      while (const ReducedImage *image = ring_.item(measured_, wait)) {
        if (previous_ != nullptr) {
          measure(*previous_, *image);
          ring_.release(measured_ - 1);
        }
        previous_ = image;
        ++measured_;
      }
    } catch (const std::bad_alloc &) {
      out_of_memory_ = true;
      ring_.stop();
    }
    return !out_of_memory_;
  }

  void measure(const ReducedImage &previous, const ReducedImage &current) {
    // The blocks are shared with the helper thread of the row executor.
    PairMeasurement pair = measure_pair(previous.levels, current.levels, choice_.last(), nullptr, run_rows_split);
    bridge(previous.levels.levels.front(), current.levels.levels.front(), has_trusted_motion(pair));
    choice_.add(std::move(pair));
  }

  // A few frames of a fade or a flash without trustworthy motion between
  // them: the last frame before them is kept and measured against each
  // frame after them, until the two agree on a motion (the shot goes on) or
  // too many frames have passed (a cut: the path splits there).
  void bridge(const LumaView &previous, const LumaView &current, bool trusted) {
    const int pair = measured_ - 1;  // this pair runs from frame measured_ - 1 to measured_
    if (anchor_.empty()) {
      if (trusted) return;
      anchor_.assign(previous.data, previous.data + static_cast<std::size_t>(previous.width) * previous.height);
      gap_first_ = pair;
      return;
    }
    const LumaView anchor{anchor_.data(), current.width, current.height, current.width};
    const PairMotion across = measure_pair_motion(anchor, current);
    if (across.ok) bridges_.push_back(GapBridge{gap_first_, pair, across});
    if (across.ok || pair - gap_first_ + 1 >= kBridgeFrames) anchor_.clear();
  }

  const JobControl &control_;
  JobError &error_;
  const int rows_;  // frames the path needs
  const int expected_;
  // The reading thread's: the reduction, and the frames handed over.
  LumaImages images_;
  int frames_ = 0;
  bool failed_ = false;
  ImageRing ring_;
  ThreadHandle thread_{};
  bool threaded_ = false;
  // The measuring thread's, until it is joined.
  const ReducedImage *previous_ = nullptr;
  int measured_ = 0;  // images measured so far
  CameraChoice choice_;
  // The frame before a stretch without motion, while it is being bridged,
  // the stretch's first pair, and the stretches bridged.
  std::vector<std::uint8_t> anchor_;
  int gap_first_ = 0;
  std::vector<GapBridge> bridges_;
  bool out_of_memory_ = false;
  double sx_ = 1.0, sy_ = 1.0;
};

}  // namespace

MeasureStatus measure_camera_path(const char *input_path, int rows, const JobControl &control,
                                  MeasuredPath *measured, JobError *error) {
  const bool every_frame = rows == kEveryFrame;
  rows = every_frame ? INT_MAX : std::max(rows, 1);
  start_measured_path(*measured);
  FrameSource source;
  if (!source.open(input_path, control, error))
    return control.cancelled() ? MeasureStatus::Cancelled : MeasureStatus::Failed;
  // The pictures are only measured, not shown: the decoder may skip its
  // deblocking, which the measurement on blurred, reduced images does not see.
  if (!source.open_decoder(kRenderDecoderTexts, error, DecodeDetail::Measuring)) return MeasureStatus::Failed;
  const AVStream *video = source.video_stream();
  const AVCodecParameters *par = video->codecpar;
  const int expected =
      every_frame ? frame_estimate(pass_duration(source.input(), video), stabilize_fps(video), 4.0) : rows;
  MeasurePairs work(rows, expected, control, *error);
  if (!work.open(par->width, par->height)) return MeasureStatus::Failed;
  control.set_frames_total(expected);
  switch (source.read(control, work, error)) {
    case SourceEnd::Cancelled: return MeasureStatus::Cancelled;
    case SourceEnd::Failed: return MeasureStatus::Failed;
    case SourceEnd::Finished:
    case SourceEnd::Stopped: break;
  }
  if (!work.finish() && !work.failed()) work.fail(ErrorCause::OutOfMemory, "oom");
  if (work.failed()) return MeasureStatus::Failed;
  if (every_frame && work.frames() < 2) {
    error->fail_job(ErrorCause::InputUnsupported, "no frames decoded");
    return MeasureStatus::Failed;
  }
  work.build(*measured);
  if (every_frame) return MeasureStatus::Measured;
  // A video shorter than its path adds no motion for the missing frames.
  while (static_cast<int>(measured->path.size()) < rows) {
    measured->path.push_back(measured->path.back());
    measured->log_zoom.push_back(measured->log_zoom.back());
  }
  return MeasureStatus::Measured;
}
