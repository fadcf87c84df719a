#include "pipeline/analysis_pass.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "base/text.h"
#include "formats/settings_file.h"
#include "formats/transforms_file.h"
#include "media/frame_source.h"
#include "media/open_file.h"
#include "media/rates.h"
#include "motion/analysis_size.h"
#include "motion/motion_estimator.h"
#include "motion/shakiness.h"
#include "pipeline/hand_over_ring.h"
#include "pipeline/luma_images.h"
#include "platform/threads.h"

namespace {

// Motion samples a pass may take; the frame estimate is checked against it
// before decoding starts.
constexpr int kFrameCap = 1200000;

// What the pass accumulates from the motion samples.
struct Accumulator {
  std::vector<PathPoint> path;  // one point per sample, absolute
  double sum_t = 0.0;           // sum of |fx| + |fy|, full-resolution pixels
  double sum_r = 0.0;           // sum of |angle|
  double max_s = 0.0;           // largest block shift, analysis pixels
  int n() const { return static_cast<int>(path.size()); }
};

// Everything one analysis owns; the holders release it on every path out.
struct AnalysisJob {
  const AnalysisRequest *request = nullptr;
  const JobControl *control = nullptr;
  AnalysisResult *result = nullptr;
  int width = 0, height = 0;
  double fps = 30.0;
  int estimate = 0;
  double sx = 1.0, sy = 1.0;
  FrameSource source;
  LumaImages images;
  Accumulator acc;
  bool failed = false;  // the error text is set; the job ends failed (or cancelled)
};

// Records the failure; the outcome is decided once, when the pass ends.
void fail(AnalysisJob &job, Cause cause, const char *message) {
  job.result->error.fail_job(cause, "%s", message);
  job.failed = true;
}

// Formats a message through a 128-byte buffer, as the short set-up messages are.
template <typename... Args>
void fail_format(AnalysisJob &job, Cause cause, const char *format, Args... args) {
  char text[128];
  format_text(text, sizeof text, format, args...);
  fail(job, cause, text);
}

bool setup(AnalysisJob &job) {
  if (!job.source.open(job.request->input_path, *job.control, &job.result->error)) {
    job.failed = true;
    return false;
  }
  job.result->input = media_file_stamp(job.source.input());
  const AVStream *video = job.source.video_stream();
  job.width = video->codecpar->width;
  job.height = video->codecpar->height;
  if (job.width < 64 || job.height < 64) {
    fail(job, ErrorCause::InputUnsupported, "video too small to stabilize");
    return false;
  }
  job.fps = analysis_fps(video);
  job.estimate = frame_estimate(pass_duration(job.source.input(), video), job.fps, 2.0);
  if (job.estimate > kFrameCap) {
    fail_format(job, ErrorCause::InputUnsupported, "too many frames (~%d) - supported up to %d", job.estimate,
                kFrameCap);
    return false;
  }
  // Decoding is nearly all the pass's work (the frames are analysed on a
  // thread of its own): more frames in flight keep the processors busy.
  if (!job.source.open_decoder(kAnalysisDecoderTexts, &job.result->error, DecodeDetail::Full, DecodeThreads::Ample)) {
    job.failed = true;
    return false;
  }
  const AnalysisSize size = analysis_size(job.width, job.height);
  job.sx = static_cast<double>(job.width) / size.width;
  job.sy = static_cast<double>(job.height) / size.height;
  switch (job.images.open(job.width, job.height, size.width, size.height, SWS_BILINEAR)) {
    case LumaSetup::Ok: break;
    case LumaSetup::NoScaler: fail(job, ErrorCause::InputUnsupported, "sws init failed"); return false;
    case LumaSetup::NoMemory: fail(job, ErrorCause::OutOfMemory, "oom"); return false;
  }
  job.control->set_frames_total(std::max(job.estimate, 0));
  return true;
}

// Adds one motion sample to the path and the metrics; false on out of memory.
bool accumulate(AnalysisJob &job, const FrameMotion &m) {
  Accumulator &acc = job.acc;
  if (acc.path.size() == acc.path.capacity()) {
    try {
      acc.path.reserve(acc.path.capacity() == 0 ? 256 : acc.path.capacity() * 2);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  double fx = m.dx * job.sx, fy = m.dy * job.sy;
  PathPoint base = acc.path.empty() ? PathPoint{0.0, 0.0, 0.0} : acc.path.back();
  acc.path.push_back({base.x + fx, base.y + fy, base.angle + m.angle});
  acc.sum_t += std::fabs(fx) + std::fabs(fy);
  acc.sum_r += std::fabs(m.angle);
  acc.max_s = std::max(acc.max_s, m.max_shift);
  return true;
}

void publish_progress(AnalysisJob &job) {
  int n = job.acc.n();
  int d = job.estimate > 0 ? job.estimate : n;
  int percent = static_cast<int>(100.0 * n / d);
  job.control->set_progress(n, std::min(99, percent));
}

// Analyses the decoded frames in order: compares each with the one before
// and moves the camera path. The reading thread hands each frame (a new
// reference to its pictures, no copy) through a ring of four slots to a
// thread of the pass's own, which reduces it and estimates the motion, so
// that the decoder gets its next packets while a frame is analysed; the
// path is the same as when one thread does both. A failure there (scaler,
// memory, frame cap) stops the ring, which ends the reading; it is recorded
// here and becomes the job's once the thread has ended. Without a thread
// (thread_create fails) the reading thread analyses each frame itself.
class Analyse final : public FrameWork {
 public:
  explicit Analyse(AnalysisJob &job) : job_(job) {}
  ~Analyse() { finish(); }

  // False when the slots cannot be had.
  bool start() {
    for (FramePtr &slot : ring_.slots()) {
      slot.reset(av_frame_alloc());
      if (!slot) return false;
    }
    threaded_ = thread_create(&thread_, &Analyse::analysing_thread, this);
    return true;
  }

  bool take_frame(const AVFrame *frame, std::int64_t) override {
    FramePtr *slot = ring_.next_free();
    if (slot == nullptr) return false;  // the analysis failed; its reason is recorded
    av_frame_unref(slot->get());
    if (av_frame_ref(slot->get(), frame) < 0) {
      reading_failed_ = true;
      return false;
    }
    ring_.publish();
    return threaded_ || analyse_frames(false);
  }

  // Waits until every frame handed over is analysed.
  void finish() {
    ring_.finish();
    if (threaded_) {
      thread_join(thread_);
      threaded_ = false;
    }
  }

  // After finish(): why the analysis or the hand-over failed, if it did.
  bool failed() const { return failure_ != nullptr || reading_failed_; }
  Cause failure_cause() const { return failure_ != nullptr ? cause_ : Cause(ErrorCause::OutOfMemory); }
  const char *failure_text() const { return failure_ != nullptr ? failure_ : "oom"; }

 private:
  static void *analysing_thread(void *self) {
    static_cast<Analyse *>(self)->analyse_frames(true);
    return nullptr;
  }

  // Analyses the frames that have come; with `wait`, also those still to
  // come, until the last. False (and the ring stopped) once it failed.
  bool analyse_frames(bool wait) {
    try {
      while (FramePtr *slot = ring_.item(analysed_, wait)) {
        analyse_frame(slot->get());
        ring_.release(analysed_);
        ++analysed_;
        if (failure_ != nullptr) break;
      }
    } catch (const std::bad_alloc &) {
      record(ErrorCause::OutOfMemory, "oom");
    } catch (...) {
      record(ErrorCause::Internal, "internal error");
    }
    if (failure_ != nullptr) ring_.stop();
    return failure_ == nullptr;
  }

  void analyse_frame(const AVFrame *frame) {
    LumaImages &images = job_.images;
    if (!images.reduce(frame)) return record(ErrorCause::InputUnsupported, "sws init failed");
    if (images.has_previous()) {
      FrameMotion m = detect_frame_motion(images.previous(), images.current(), images.width(), images.height());
      if (!accumulate(job_, m)) return record(ErrorCause::OutOfMemory, "oom");
      publish_progress(job_);
      if (job_.acc.n() > kFrameCap - 1) return record(ErrorCause::InputUnsupported, "frame cap exceeded");
    }
    images.advance();
  }

  void record(Cause cause, const char *text) {
    cause_ = cause;
    failure_ = text;
  }

  AnalysisJob &job_;
  HandOverRing<FramePtr> ring_;
  ThreadHandle thread_{};
  bool threaded_ = false;
  bool reading_failed_ = false;  // the reading thread's: a frame could not be handed over
  // The analysing thread's, until it is joined.
  int analysed_ = 0;
  Cause cause_;
  const char *failure_ = nullptr;
};

// Reads the input once; the decoder is drained at its end, so frames it held
// back (B-frames, frame threads) are analysed too.
void decode_all(AnalysisJob &job) {
  Analyse work(job);
  if (!work.start()) return fail(job, ErrorCause::OutOfMemory, "oom");
  // A failure of the analysis came from a frame before whatever ended the
  // reading, and is the one a single thread would have met: it stands.
  const JobError before = job.result->error;
  if (job.source.read(*job.control, work, &job.result->error) == SourceEnd::Failed) job.failed = true;
  work.finish();
  if (work.failed()) {
    job.result->error = before;
    fail(job, work.failure_cause(), work.failure_text());
  }
}

// Ends the pass: writes the files when it finished, and gives its outcome.
PassOutcome finish(AnalysisJob &job) {
  const AnalysisRequest &request = *job.request;
  AnalysisResult &result = *job.result;
  const int n = job.acc.n();
  if (n == 0 || job.control->cancelled() || job.failed) {
    // A cancel request replaces a failure recorded earlier; its text stays.
    if (job.control->cancelled()) return PassOutcome::Cancelled;
    if (!job.failed) result.error.fail_job(ErrorCause::InputUnsupported, "no frames decoded");
    return PassOutcome::Failed;
  }
  const int rows = n + 1;
  std::vector<PathPoint> out;
  try {
    out.reserve(static_cast<std::size_t>(rows));
  } catch (const std::bad_alloc &) {
    result.error.fail_job(ErrorCause::OutOfMemory, "oom");
    return PassOutcome::Failed;
  }
  out.push_back({0.0, 0.0, 0.0});
  out.insert(out.end(), job.acc.path.begin(), job.acc.path.end());

  result.shakiness = shakiness_from_sums(job.acc.sum_t, job.acc.sum_r, n, job.width, job.height);
  result.max_shift_px = job.sx * job.acc.max_s;
  result.frames = rows;
  result.elapsed_ms = perf_elapsed_ms(request.start);

  if (!write_transforms_file(request.trf_path, out.data(), rows, job.width, job.height, job.fps,
                             request.trf_mode)) {
    result.error.fail(ErrorCause::WriteFailed, "cannot write transforms %s", request.trf_path);
    return PassOutcome::Failed;
  }
  result.trf_written = true;

  SettingsInfo info{request.input_path, job.width,          job.height,      job.fps, rows,
                    result.shakiness,   result.max_shift_px, request.trf_path};
  if (!write_settings_file(request.settings_path, info, request.settings_mode)) {
    char text[128];
    format_text(text, sizeof text, "cannot write settings %s", request.settings_path);
    result.error.fail_job(ErrorCause::WriteFailed, "%s", text);
    return PassOutcome::Failed;
  }
  result.settings_written = true;
  return PassOutcome::Done;
}

}  // namespace

AnalysisResult run_analysis(const AnalysisRequest &request, const JobControl &control) {
  AnalysisResult result;
  bool threw = false;
  result.outcome = guarded_pass(
      control, &result.error,
      [&] {
        AnalysisJob job;
        job.request = &request;
        job.control = &control;
        job.result = &result;
        if (!setup(job)) return control.cancelled() ? PassOutcome::Cancelled : PassOutcome::Failed;
        decode_all(job);
        return finish(job);
      },
      &threw);
  // Whatever the pass wrote before it threw is not trusted: the caller removes it.
  if (threw) result.trf_written = false;
  return result;
}
