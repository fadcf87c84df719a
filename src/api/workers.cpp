#include "api/workers.h"

#include "api/error.h"
#include "api/registry.h"
#include "api/session_table.h"
#include "api/stabilize_request.h"
#include "api/tmp_files.h"
#include "pipeline/analysis_pass.h"
#include "pipeline/path_checks.h"
#include "pipeline/stabilize_pass.h"

namespace {

// The control record a pass of this session polls and reports through.
JobControl control_of(Session *s) {
  JobControl control;
  control.cancel_requested = &s->cancel_requested;
  control.percent = &s->percent;
  control.frames_done = &s->frames_done;
  control.frames_total = &s->frames_total;
  control.pass = &s->pass;
  return control;
}

// Stores why a pass failed: the job's own text, and the process-wide text
// when the pass set one.
void store_error(Session *s, const JobError &error) {
  session_set_error(s, error.job);
  if (error.process[0]) set_err("%s", error.process);
}

int final_state(PassOutcome outcome) {
  switch (outcome) {
    case PassOutcome::Done: return SESSION_DONE;
    case PassOutcome::Cancelled: return SESSION_CANCELLED;
    case PassOutcome::Failed: break;
  }
  return SESSION_FAILED;
}

}  // namespace

// Claims the job's temporary files, runs the analysis pass, and records its
// outcome in the session and the registry.
void analyze_thread(void *arg) {
  Session *s = static_cast<Session *>(arg);
  PerfStamp start = perf_now();
  reserve_tmp_files(s);
  // The names were checked at the start, but another process may have taken
  // them since and the job named new ones: its settings file must not
  // replace its transforms file.
  if (const char *problem = settings_transforms_problem(s->settings_out_path, s->trf_path)) {
    release_tmp_files(s);
    session_set_error(s, problem);
    set_err("%s", problem);
    session_finish(s, SESSION_FAILED);
    return;
  }

  // The transforms path is always a generated temporary name, claimed just
  // now: fill that file, never through a link or over another process's
  // file. A settings path the caller named is replaced; a temporary one is
  // filled like the transforms file.
  const bool temporary = s->settings_out_path[0] == '\0';
  AnalysisRequest request;
  request.input_path = s->input_path;
  request.trf_path = s->trf_path;
  request.trf_mode = s->wrote_trf ? CreateMode::Reserved : CreateMode::Exclusive;
  request.settings_path = temporary ? s->tmp_settings_path : s->settings_out_path;
  request.settings_mode = !temporary         ? CreateMode::Replace
                          : s->wrote_settings ? CreateMode::Reserved
                                              : CreateMode::Exclusive;
  request.start = start;
  AnalysisResult result = run_analysis(request, control_of(s));

  s->shakiness = result.shakiness;
  s->max_shift_px = result.max_shift_px;
  s->frames = result.frames;
  s->elapsed_ms = result.elapsed_ms;
  if (result.trf_written) s->wrote_trf = 1;
  if (result.settings_written && temporary) s->wrote_settings = 1;
  store_error(s, result.error);

  if (result.outcome == PassOutcome::Done) {
    registry_insert(s->input_path, s->trf_path, &result.input);
  } else {
    // A job that does not finish leaves no files behind, except a transforms
    // file it wrote before its settings file failed.
    if (result.trf_written) s->wrote_trf = 0;
    release_tmp_files(s);
    if (result.trf_written) s->wrote_trf = 1;
  }
  session_finish(s, final_state(result.outcome));
}

// Hands the job's paths, options and the registry's transforms for its input
// to the stabilize pass, and records its outcome.
void stabilize_thread(void *arg) {
  Session *s = static_cast<Session *>(arg);
  PerfStamp start = perf_now();
  const StabilizeOptions &o = s->options;
  char registered[kPathSize] = "";
  FileStamp analysed{};
  if (o.transforms[0] == '\0') registry_lookup(s->input_path, registered, &analysed);

  StabilizeRequest request = stabilize_request(s->input_path, s->output_path, o);
  request.transforms.registered = registered;
  request.transforms.registered_input = &analysed;
  request.transforms.own = s->trf_path;
  request.start = start;
  StabilizeResult result = run_stabilize(request, control_of(s));

  if (result.trf_path[0]) copy_text(s->trf_path, result.trf_path);
  s->crop_percent = result.crop_percent;
  s->frames = result.frames;
  s->duration_s = result.duration_s;
  s->elapsed_ms = result.elapsed_ms;
  s->size_bytes = result.size_bytes;
  copy_text(s->notes, result.notes.c_str());
  store_error(s, result.error);
  session_finish(s, final_state(result.outcome));
}
