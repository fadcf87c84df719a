#include "vstab/job_follow.h"

#include <unistd.h>

#include "videostabilizer.h"
#include "vstab/report_json.h"
#include "vstab/signals.h"

namespace {

// The job's state is looked at every 10 ms, so that the next job of a run
// (the stabilization after its analysis) starts within a few milliseconds of
// the end of the one before, not up to a whole refresh of the display later;
// a signal also cuts the pause short. The display is redrawn every tenth
// look (100 ms), often enough for a smooth bar.
constexpr useconds_t kPollMicroseconds = 10 * 1000;
constexpr int kPollsPerRedraw = 10;

ProgressSample sample_of(int id) {
  ReportJson progress(videostabilizer_progress(id));
  ProgressSample sample;
  sample.percent = static_cast<int>(progress.number("percent"));
  sample.frames_done = static_cast<long long>(progress.number("frames_done"));
  sample.frames_total = static_cast<long long>(progress.number("frames_total"));
  return sample;
}

// The job texts that stand for a cause named elsewhere, or for a case the
// user should have explained.
constexpr const char *kNoTransforms = "no transforms \xE2\x80\x94 run analyze first";
constexpr const char *kNoFramesDecoded = "no frames decoded";

}  // namespace

bool JobEnd::done() const { return state == VIDEOSTABILIZER_DONE; }

std::string JobEnd::error() const {
  std::string text = ReportJson(report.c_str()).text("error");
  if (text.empty() && state == VIDEOSTABILIZER_CANCELLED) return "cancelled";
  if (text.empty()) text = "failed";
  if (text == kNoTransforms && !last_error.empty()) return last_error;
  if (text == kNoFramesDecoded)
    return text + " (stabilizing needs two frames or more: a single frame has no motion to remove)";
  if (last_error.empty() || last_error == text) return text;
  // "write trailer failed: No space left on device" says what the job's
  // "write trailer failed" does, and why.
  if (last_error.rfind(text + ": ", 0) == 0) return last_error;
  return text + " (" + last_error + ")";
}

JobEnd follow_job(int id, ProgressStyle style, const std::string &label) {
  ProgressDisplay display(style, label);
  JobEnd end;
  bool cancel_sent = false;
  for (int polls = 0; (end.state = videostabilizer_status(id)) == VIDEOSTABILIZER_RUNNING; ++polls) {
    if (!cancel_sent && stop_signal() != 0) {
      videostabilizer_cancel(id);
      cancel_sent = true;
    }
    if (polls % kPollsPerRedraw == 0) display.update(sample_of(id));
    usleep(kPollMicroseconds);
  }
  display.update(sample_of(id));
  display.finish(end.done());
  end.report = videostabilizer_result(id);
  // This job's: the start call emptied it, and this process runs one job at
  // a time.
  end.last_error = videostabilizer_last_error();
  // A job that finished before the cancel request took effect counts as done.
  end.stop_signal = cancel_sent && !end.done() ? stop_signal() : 0;
  videostabilizer_free(id);
  return end;
}
