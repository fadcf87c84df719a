#include "api/start_calls.h"

#include "api/error.h"
#include "api/export_guard.h"
#include "api/options.h"
#include "api/registry.h"
#include "api/reports.h"
#include "api/session_table.h"
#include "api/tmp_files.h"
#include "api/worker_thread.h"
#include "api/workers.h"
#include "base/text.h"
#include "pipeline/path_checks.h"
#include "videostabilizer.h"

namespace {

// The blocking calls hand back a copy of their job's report, valid until the
// calling thread's next blocking call of the same kind: one buffer per
// thread and kind, so two threads' blocking calls never write the same bytes.
thread_local char t_analyze_json[kResultSize];
thread_local char t_stabilize_json[kResultSize];

// A job its start call has checked, for the shared claim, fill and launch.
struct JobRequest {
  SessionKind kind;
  const char *input_path;
  const char *output_path;    // a stabilization's output; null for an analysis
  const char *settings_path;  // an analysis's settings file, when the caller names one
  StabilizeOptions options;   // a stabilization's options; all zero for an analysis
};

// Claims a slot for the job, fills it, names its temporary files and starts
// its worker. Returns the session id, or -1 / -2 / -9 with the message in
// g_err (no slot stays claimed). *generation, when given, receives the
// claim's generation.
int launch_job(const JobRequest &job, std::uint32_t *generation) {
  // The caller's files the job writes (first): no running job may read or
  // write them. The job's files, for the claims of later jobs.
  FileId files[kJobFiles];
  int count = 0;
  auto add = [&files, &count](const char *path) {
    if (!is_empty(path)) files[count++] = file_id(path);
  };
  add(job.kind == SessionKind::Stabilize ? job.output_path : job.settings_path);
  add(job.options.plan);
  add(job.options.compare);
  const int writes = count;
  add(job.input_path);
  add(job.options.transforms);
  add(job.options.settings);
  int id = session_claim(job.kind, files, writes, files, count);
  if (id == kClaimFileInUse) {
    set_err("output path is in use by another job");
    return -1;
  }
  if (id < 0) {
    set_err("too many sessions");
    return -2;
  }
  Session *s = &g_sessions[id];
  copy_text(s->input_path, job.input_path);
  copy_text(s->output_path, job.output_path);
  copy_text(s->settings_out_path, job.settings_path);
  s->options = job.options;
  gen_tmp_paths(s);
  // The job's own transforms file, named just now, is no settings path either.
  if (const char *problem = settings_transforms_problem(s->settings_out_path, s->trf_path)) {
    session_unclaim(s);
    set_err("%s", problem);
    return -1;
  }
  session_note_temporary_files(s);
  if (generation) *generation = s->generation.load(std::memory_order_relaxed);
  // The worker waits until its record stands in the session: a job that ends
  // at once can then be freed by any thread that sees it ended.
  WorkerThread *thread =
      vs_thread_start_held(job.kind == SessionKind::Analyze ? analyze_thread : stabilize_thread, s);
  if (thread == nullptr) {
    session_unclaim(s);
    set_err("thread start failed");
    return -9;
  }
  session_store_worker(s, thread);
  vs_thread_go(thread);
  return id;
}

int start_analysis(const char *input_path, const char *settings_path, std::uint32_t *generation) {
  if (is_empty(input_path)) {
    set_err("empty input");
    return -1;
  }
  if (too_long(input_path) || too_long(settings_path)) {
    set_err("path too long");
    return -1;
  }
  const char *problem = analysis_path_problem(input_path, settings_path);
  // Nor may it name the transforms file of an earlier analysis, which later
  // stabilizations find through the registry.
  if (problem == nullptr) problem = registry_transforms_problem(settings_path, settings_transforms_problem);
  if (problem != nullptr) {
    set_err("%s", problem);
    return -1;
  }
  return launch_job({SessionKind::Analyze, input_path, nullptr, settings_path, StabilizeOptions{}}, generation);
}

int start_stabilization(const char *input_path, const char *output_path, const char *options_json,
                        std::uint32_t *generation) {
  if (is_empty(input_path) || is_empty(output_path)) {
    set_err("empty path");
    return -1;
  }
  if (too_long(input_path) || too_long(output_path)) {
    set_err("path too long");
    return -1;
  }
  StabilizeOptions options;
  const char *bad_key = "";
  switch (read_stabilize_options(options_json, &options, &bad_key)) {
    case OptionsStatus::Ok: break;
    case OptionsStatus::NotJson: set_err("bad options_json"); return -1;
    case OptionsStatus::PathTooLong: set_err("path too long"); return -1;
    case OptionsStatus::BadOption: set_err("bad option %s", bad_key); return -1;
  }
  // The files the job writes replace others only when the caller allows
  // it; the job checks again when it ends, for a file that appears
  // meanwhile.
  if (!options.overwrite) {
    const struct {
      const char *name, *path;
    } written[] = {{"output", output_path}, {"plan", options.plan}, {"compare", options.compare}};
    for (const auto &file : written) {
      if (!is_empty(file.path) && path_exists(file.path)) {
        set_err("%s %s exists; nothing replaced", file.name, file.path);
        return -1;
      }
    }
  }
  const char *problem = stabilize_path_problem(input_path, output_path, options.transforms, options.settings);
  if (problem == nullptr)
    problem = plan_path_problem(options.plan, input_path, output_path, options.transforms, options.settings);
  if (problem == nullptr) {
    problem = compare_path_problem(options.compare, input_path, output_path, options.plan, options.transforms,
                                   options.settings);
  }
  // Nor may the output, the plan or the before-and-after video name the
  // transforms file of an earlier analysis, of this input or another, which
  // later stabilizations find through the registry.
  if (problem == nullptr) {
    problem = registry_transforms_problem(output_path, [](const char *output, const char *transforms) {
      return transforms_output_problem(transforms, output);
    });
  }
  if (problem == nullptr) problem = registry_transforms_problem(options.plan, plan_transforms_problem);
  if (problem == nullptr) problem = registry_transforms_problem(options.compare, compare_transforms_problem);
  if (problem != nullptr) {
    set_err("%s", problem);
    return -1;
  }
  return launch_job({SessionKind::Stabilize, input_path, output_path, nullptr, options}, generation);
}

// A blocking call: starts the job with start(&generation), waits for it and
// hands back its report through `buffer`.
template <typename Start>
int run_to_end(const char **out_json, char *buffer, const char *default_failure, Start start) {
  if (out_json == nullptr) {
    set_err("out_json NULL");
    return 0;
  }
  std::uint32_t generation = 0;
  int id = start(&generation);
  if (id < 0) return 0;
  return wait_and_collect(id, generation, buffer, out_json, default_failure);
}

}  // namespace

int wait_and_collect(int id, std::uint32_t generation, char *buffer, const char **out_json,
                     const char *default_failure) {
  session_wait_end(id, generation);
  // The worker is taken only if the slot still holds this job: one that
  // another thread freed (and perhaps started another job in) is not ours to
  // join, read or release.
  bool no_worker = false;
  WorkerThread *worker = session_take_worker(id, generation, &no_worker);
  if (worker == nullptr && !no_worker) {
    copy_text(buffer, kResultSize, kBadJobReport);
    set_err("%s", default_failure);
    *out_json = nullptr;
    return 0;
  }
  vs_thread_join(worker);
  Session *s = &g_sessions[id];
  copy_text(buffer, kResultSize, s->result_json);
  int state = s->state.load(std::memory_order_acquire);
  char error[kErrorTextSize];
  copy_text(error, sizeof error, s->error);
  session_release(s);
  if (state == SESSION_DONE) {
    *out_json = buffer;
    return 1;
  }
  set_err("%s", error[0] ? error : default_failure);
  *out_json = nullptr;
  return 0;
}

extern "C" int videostabilizer_analyze_start(const char *input_path, const char *settings_path) {
  clear_err();
  return guarded(-9, [&] { return start_analysis(input_path, settings_path, nullptr); });
}

extern "C" int videostabilizer_stabilize_start(const char *input_path, const char *output_path,
                                               const char *options_json) {
  clear_err();
  return guarded(-9, [&] { return start_stabilization(input_path, output_path, options_json, nullptr); });
}

extern "C" int videostabilizer_analyze(const char *input_path, const char *settings_path,
                                       const char **out_json) {
  clear_err();
  return guarded(0, [&] {
    return run_to_end(out_json, t_analyze_json, "analyze failed", [&](std::uint32_t *generation) {
      return start_analysis(input_path, settings_path, generation);
    });
  });
}

extern "C" int videostabilizer_stabilize(const char *input_path, const char *output_path,
                                         const char *options_json, const char **out_json) {
  clear_err();
  return guarded(0, [&] {
    return run_to_end(out_json, t_stabilize_json, "stabilize failed", [&](std::uint32_t *generation) {
      return start_stabilization(input_path, output_path, options_json, generation);
    });
  });
}
