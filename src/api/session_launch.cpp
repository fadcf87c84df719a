#include "api/session_launch.h"

#include "api/error.h"
#include "api/session.h"

int launch_session(int id, void (*worker)(void *), unsigned *generation,
                   const char *(*names_problem)(const Session *)) {
  Session *s = &g_sessions[id];
  gen_tmp_paths(s);
  if (const char *problem = names_problem ? names_problem(s) : nullptr) {
    s->in_use.store(0, std::memory_order_release);
    set_err("%s", problem);
    return -1;
  }
  session_note_temporary_files(s);
  if (generation) *generation = s->generation.load(std::memory_order_relaxed);
  // The worker waits until its record stands in the session: a job that ends
  // at once can then be freed by any thread that sees it ended.
  WorkerThread *thread = vs_thread_start_held(worker, s);
  if (thread == nullptr) {
    s->in_use.store(0, std::memory_order_release);
    set_err("thread start failed");
    return -9;
  }
  session_store_worker(s, thread);
  vs_thread_go(thread);
  return id;
}
