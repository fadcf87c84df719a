#include "api/wait_collect.h"

#include "api/error.h"
#include "api/reports.h"
#include "api/session.h"
#include "api/worker_thread.h"
#include "base/text.h"
#include "platform/threads.h"

namespace {

// True while slot id is in use by the job of `generation` and still running.
bool still_running(int id, unsigned generation) {
  const Session *s = session_lookup(id);
  return s != nullptr && s->generation.load(std::memory_order_acquire) == generation &&
         s->state.load(std::memory_order_acquire) == SESSION_RUNNING;
}

}  // namespace

int wait_and_collect(int id, unsigned generation, char *buffer, const char **out_json,
                     const char *default_failure) {
  while (still_running(id, generation)) sleep_ms(5);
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
