// The stabilize worker: hands the job's paths, options and the registry's
// transforms for its input to the stabilize pass, and records its outcome.
#include "api/error.h"
#include "api/registry.h"
#include "api/session.h"
#include "api/stabilize_request.h"
#include "api/workers.h"
#include "pipeline/stabilize_pass.h"

void stabilize_thread(void *arg) {
  Session *s = static_cast<Session *>(arg);
  PerfStamp start = perf_now();
  const StabilizeOptions &o = s->options;
  char registered[kPathSize] = "";
  FileStamp analysed{};
  // The registry is consulted only when the options name no transforms file; otherwise registered
  // stays empty and analysed stays zeroed.
  if (o.transforms[0] == '\0') registry_lookup(s->input_path, registered, &analysed);

  StabilizeRequest request = stabilize_request(s->input_path, s->output_path, o);
  request.transforms.registered = registered;
  request.transforms.registered_input = &analysed;
  request.transforms.own = s->trf_path;
  request.start = start;
  StabilizeResult result = run_stabilize(request, session_control(s));

  // When the pass reports a transforms file, its path replaces the session's trf_path.
  if (result.trf_path[0]) copy_text(s->trf_path, result.trf_path);
  s->crop_percent = result.crop_percent;
  s->frames = result.frames;
  s->duration_s = result.duration_s;
  s->elapsed_ms = result.elapsed_ms;
  s->size_bytes = result.size_bytes;
  session_set_error(s, result.error.job);
  // A process-level error, when the result has one, also goes to the thread's error text.
  if (result.error.process[0]) set_err("%s", result.error.process);
  // Must come after every field write above, since the final state it stores is what publishes
  // them to readers.
  session_finish(s, session_state(result.outcome));
}
