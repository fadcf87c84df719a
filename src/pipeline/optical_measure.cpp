// The first pass of the "optical" mode.
#include "pipeline/optical_measure.h"

#include <algorithm>

#include "media/frame_source.h"
#include "motion/camera_choice.h"
#include "motion/pair_motion.h"
#include "pipeline/luma_images.h"
#include "pipeline/row_executor.h"

namespace {

// Measures the motions of every pair of consecutive frames as they come,
// until the path has a row for each; the camera's among them is chosen at
// the end, over the whole clip.
class MeasurePairs final : public FrameWork {
 public:
  MeasurePairs(int rows, const JobControl &control, JobError &error) : control_(control), error_(error), rows_(rows) {}

  bool open(int width, int height) {
    const MeasureSize size = measurement_size(width, height);
    sx_ = static_cast<double>(width) / size.width;
    sy_ = static_cast<double>(height) / size.height;
    switch (images_.open(width, height, size.width, size.height, SWS_BICUBIC)) {
      case LumaSetup::Ok: return true;
      case LumaSetup::NoScaler: return fail("sws init failed");
      case LumaSetup::NoMemory: return fail("oom");
    }
    return false;
  }

  bool take_frame(const AVFrame *frame, std::int64_t) override {
    if (frames_ >= rows_) return false;  // the path has no row for it
    if (!images_.reduce(frame)) return fail("sws init failed");
    if (images_.has_previous()) {
      const int w = images_.width(), h = images_.height();
      // The blocks are shared with the helper thread of the row executor.
      choice_.add(measure_pair(LumaView{images_.previous(), w, h, w}, LumaView{images_.current(), w, h, w},
                               choice_.last(), nullptr, run_rows_split));
    }
    images_.advance();
    ++frames_;
    control_.set_progress(frames_, std::min(99, static_cast<int>(100.0 * frames_ / rows_)));
    return true;
  }

  // Frames beyond the path have no row to measure for.
  bool wants_more() override { return frames_ < rows_; }

  bool failed() const { return failed_; }

  // The camera's path: the motion chosen in each pair, added up.
  void build(MeasuredPath &measured) const {
    start_measured_path(measured);
    for (const PairMotion &m : choice_.motions()) add_measured_pair(measured, m, sx_, sy_);
  }

 private:
  bool fail(const char *message) {
    error_.fail_job("%s", message);
    failed_ = true;
    return false;
  }

  const JobControl &control_;
  JobError &error_;
  const int rows_;  // frames the path needs
  LumaImages images_;
  CameraChoice choice_;
  double sx_ = 1.0, sy_ = 1.0;
  int frames_ = 0;  // frames measured so far
  bool failed_ = false;
};

}  // namespace

MeasureStatus measure_camera_path(const char *input_path, int rows, const JobControl &control,
                                  MeasuredPath *measured, JobError *error) {
  rows = std::max(rows, 1);
  start_measured_path(*measured);
  FrameSource source;
  if (!source.open(input_path, error) || !source.open_decoder(kRenderDecoderTexts, error))
    return MeasureStatus::Failed;
  const AVCodecParameters *par = source.video_stream()->codecpar;
  MeasurePairs work(rows, control, *error);
  if (!work.open(par->width, par->height)) return MeasureStatus::Failed;
  control.set_frames_total(rows);
  switch (source.read(control, work, error)) {
    case SourceEnd::Cancelled: return MeasureStatus::Cancelled;
    case SourceEnd::ReadFailed: return MeasureStatus::Failed;
    case SourceEnd::Finished:
    case SourceEnd::Stopped: break;
  }
  if (work.failed()) return MeasureStatus::Failed;
  work.build(*measured);
  // A video shorter than its path adds no motion for the missing frames.
  while (static_cast<int>(measured->path.size()) < rows) {
    measured->path.push_back(measured->path.back());
    measured->log_zoom.push_back(measured->log_zoom.back());
  }
  return MeasureStatus::Measured;
}
