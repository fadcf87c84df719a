// The first pass of the "optical" mode.
#include "pipeline/optical_measure.h"

#include <algorithm>

#include "media/frame_source.h"
#include "motion/pair_motion.h"
#include "pipeline/luma_images.h"

namespace {

// Measures every pair of consecutive frames as they come, until the path
// has a row for each.
class MeasurePairs final : public FrameWork {
 public:
  MeasurePairs(const std::vector<PathPoint> &coarse, const JobControl &control, MeasuredPath &measured,
               JobError &error)
      : coarse_(coarse), control_(control), measured_(measured), error_(error),
        rows_(static_cast<int>(coarse.size())) {}

  bool open(int width, int height) {
    const MeasureSize size = measurement_size(width, height);
    sx_ = static_cast<double>(width) / size.width;
    sy_ = static_cast<double>(height) / size.height;
    switch (images_.open(width, height, size.width, size.height, SWS_BICUBIC)) {
      case LumaSetup::Ok: return true;
      case LumaSetup::NoScaler: return fail(ErrorCause::InputUnsupported, "sws init failed");
      case LumaSetup::NoMemory: return fail(ErrorCause::OutOfMemory, "oom");
    }
    return false;
  }

  bool take_frame(const AVFrame *frame, std::int64_t) override {
    if (frames_ >= rows_) return false;  // the path has no row for it
    if (!images_.reduce(frame)) return fail(ErrorCause::InputUnsupported, "sws init failed");
    if (images_.has_previous()) {
      const int w = images_.width(), h = images_.height();
      const PairMotion m = measure_pair_motion(LumaView{images_.previous(), w, h, w},
                                               LumaView{images_.current(), w, h, w},
                                               coarse_guess(coarse_, frames_, sx_, sy_));
      add_measured_pair(measured_, m, sx_, sy_);
    }
    images_.advance();
    ++frames_;
    control_.set_progress(frames_, std::min(99, static_cast<int>(100.0 * frames_ / rows_)));
    return true;
  }

  // Frames beyond the path have no row to measure for.
  bool wants_more() override { return frames_ < rows_; }

  bool failed() const { return failed_; }

 private:
  bool fail(Cause cause, const char *message) {
    error_.fail_job(cause, "%s", message);
    failed_ = true;
    return false;
  }

  const std::vector<PathPoint> &coarse_;
  const JobControl &control_;
  MeasuredPath &measured_;
  JobError &error_;
  const int rows_;  // frames the path needs
  LumaImages images_;
  double sx_ = 1.0, sy_ = 1.0;
  int frames_ = 0;  // frames measured so far
  bool failed_ = false;
};

}  // namespace

MeasureStatus measure_camera_path(const char *input_path, const std::vector<PathPoint> &coarse,
                                  const JobControl &control, MeasuredPath *measured, JobError *error) {
  start_measured_path(*measured);
  measured->path.reserve(coarse.size());
  FrameSource source;
  if (!source.open(input_path, control, error))
    return control.cancelled() ? MeasureStatus::Cancelled : MeasureStatus::Failed;
  if (!source.open_decoder(kRenderDecoderTexts, error)) return MeasureStatus::Failed;
  const AVCodecParameters *par = source.video_stream()->codecpar;
  MeasurePairs work(coarse, control, *measured, *error);
  if (!work.open(par->width, par->height)) return MeasureStatus::Failed;
  control.set_frames_total(static_cast<int>(coarse.size()));
  switch (source.read(control, work, error)) {
    case SourceEnd::Cancelled: return MeasureStatus::Cancelled;
    case SourceEnd::Failed: return MeasureStatus::Failed;
    case SourceEnd::Finished:
    case SourceEnd::Stopped: break;
  }
  if (work.failed()) return MeasureStatus::Failed;
  // A video shorter than its path adds no motion for the missing frames.
  while (measured->path.size() < coarse.size()) measured->path.push_back(measured->path.back());
  return MeasureStatus::Measured;
}
