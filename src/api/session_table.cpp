#include "api/session_table.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "api/global_lock.h"
#include "api/registry.h"
#include "api/reports.h"
#include "api/worker_thread.h"
#include "base/text.h"

Session g_sessions[kMaxSessions];

namespace {

// Numbers the claims of this process, so a waiter that remembered a slot's
// generation can tell that the slot was freed and claimed again meanwhile.
std::atomic<std::uint32_t> g_next_generation{0};

// Stand in a slot's `thread` field: from the claim of a start call until it
// stores the worker it launched, and from the moment a free or waiter takes
// the worker until the slot is claimed again. Whoever finds one of them has
// no worker to take: a free that races a start or another free (which the
// host must not do) leaves at once instead of joining a worker twice or
// releasing the slot under a running job.
WorkerThread g_launching_mark;
WorkerThread g_taken_mark;

std::uint32_t next_generation() {
  std::uint32_t g = g_next_generation.fetch_add(1, std::memory_order_relaxed) + 1;
  // 0 is kAnyGeneration; a counter that wrapped around skips it.
  return g != kAnyGeneration ? g : g_next_generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Wakes the threads waiting for a job to end. What they wait for (a final
// state, a slot given back) is stored under `lock`, so a waiter that has
// just seen its job running cannot miss the change. Never destroyed, like
// the global lock: a worker may end its job while the process exits.
struct EndSignal {
  std::mutex lock;
  std::condition_variable changed;
};

EndSignal &end_signal() {
  static EndSignal *const signal = new EndSignal;
  return *signal;
}

// Stores a value that may end a wait, and wakes the waiters.
void store_and_wake(std::atomic<int> &field, int value) {
  EndSignal &signal = end_signal();
  {
    std::lock_guard<std::mutex> hold(signal.lock);
    field.store(value, std::memory_order_release);
  }
  signal.changed.notify_all();
}

// True while slot id is in use by the job of `generation` and still running.
bool still_running(int id, std::uint32_t generation) {
  const Session *s = session_lookup(id);
  return s != nullptr && s->generation.load(std::memory_order_acquire) == generation &&
         s->state.load(std::memory_order_acquire) == SESSION_RUNNING;
}

// True when a running job other than `except` reads or writes `file`. Under
// the global lock.
bool used_by_running_job(const FileId &file, const Session *except = nullptr) {
  for (const Session &s : g_sessions) {
    if (&s == except) continue;
    if (s.in_use.load(std::memory_order_acquire) == 0) continue;
    if (s.state.load(std::memory_order_acquire) != SESSION_RUNNING) continue;
    for (int i = 0; i < s.file_count; ++i)
      if (same_file(s.files[i], file)) return true;
    for (const FileId &tmp : s.tmp_files)
      if (same_file(tmp, file)) return true;
  }
  return false;
}

// Only what the job itself created goes: the temporary directory is shared,
// and a file that stood at a path before the job is not the job's to delete.
// (A stabilization leaves nothing to delete: its output file takes the
// output path's place only when it succeeds, and is removed by the job
// otherwise.)
void delete_leftovers(Session *s) {
  if (s->kind == SessionKind::Analyze && s->wrote_trf && !is_empty(s->trf_path) && !registry_refers(s->trf_path))
    remove_own_file(s->trf_path);
  registry_remove(s->input_path);
  if (is_empty(s->settings_out_path) && s->wrote_settings) remove_own_file(s->tmp_settings_path);
}

template <std::size_t N>
void zero(char (&field)[N]) {
  std::memset(field, 0, N);
}

}  // namespace

void Session::clear() {
  // The atomics cannot be memset; each one is stored, the plain fields are
  // zeroed or value-initialised one by one.
  in_use.store(0, std::memory_order_relaxed);
  state.store(0, std::memory_order_relaxed);
  cancel_requested.store(0, std::memory_order_relaxed);
  percent.store(0, std::memory_order_relaxed);
  frames_done.store(0, std::memory_order_relaxed);
  frames_total.store(0, std::memory_order_relaxed);
  pass.store(0, std::memory_order_relaxed);
  kind = SessionKind::Analyze;
  zero(input_path);
  zero(output_path);
  zero(settings_out_path);
  zero(trf_path);
  zero(tmp_settings_path);
  options = StabilizeOptions{};
  shakiness = 0.0;
  max_shift_px = 0.0;
  frames = 0;
  crop_percent = 0.0;
  duration_s = 0.0;
  size_bytes = 0;
  elapsed_ms = 0;
  zero(error);
  zero(notes);
  zero(result_json);
  thread.store(nullptr, std::memory_order_relaxed);
  generation.store(0, std::memory_order_relaxed);
  wrote_trf = 0;
  wrote_settings = 0;
  for (FileId &f : files) f = FileId{};
  file_count = 0;
  for (FileId &f : tmp_files) f = FileId{};
}

// ---- Claiming a slot

int session_claim(SessionKind kind, const FileId *writes, int write_count, const FileId *files, int count) {
  std::lock_guard<std::mutex> hold(global_lock());
  for (int i = 0; i < write_count; ++i) {
    if (used_by_running_job(writes[i])) return kClaimFileInUse;
  }
  for (int id = 0; id < kMaxSessions; ++id) {
    Session &s = g_sessions[id];
    if (s.in_use.load(std::memory_order_acquire) != 0) continue;
    s.clear();
    s.kind = kind;
    s.generation.store(next_generation(), std::memory_order_relaxed);
    s.thread.store(&g_launching_mark, std::memory_order_relaxed);
    s.state.store(SESSION_RUNNING, std::memory_order_relaxed);
    for (int i = 0; i < count && i < kJobFiles; ++i) s.files[s.file_count++] = files[i];
    // Last: a reader that sees in_use 1 sees the cleared record.
    s.in_use.store(1, std::memory_order_release);
    return id;
  }
  return -1;
}

int session_alloc(SessionKind kind) {
  int id = session_claim(kind, nullptr, 0, nullptr, 0);
  // A bare claim has no launch under way: the slot has no worker.
  if (id >= 0) g_sessions[id].thread.store(nullptr, std::memory_order_release);
  return id;
}

void session_unclaim(Session *s) { s->in_use.store(0, std::memory_order_release); }

Session *session_lookup(int id) {
  if (id < 0 || id >= kMaxSessions) return nullptr;
  Session *s = &g_sessions[id];
  return s->in_use.load(std::memory_order_acquire) != 0 ? s : nullptr;
}

// ---- The files of running jobs

bool session_name_used_by_another_job(const Session *s, const char *path) {
  FileId file = file_id(path);
  std::lock_guard<std::mutex> hold(global_lock());
  return used_by_running_job(file, s);
}

void session_note_temporary_files(Session *s) {
  FileId trf = file_id(s->trf_path);
  FileId settings = file_id(s->tmp_settings_path);
  std::lock_guard<std::mutex> hold(global_lock());
  s->tmp_files[0] = trf;
  s->tmp_files[1] = settings;
}

// ---- The worker

void session_store_worker(Session *s, WorkerThread *worker) {
  std::lock_guard<std::mutex> hold(global_lock());
  s->thread.store(worker, std::memory_order_release);
}

WorkerThread *session_take_worker(int id, std::uint32_t generation, bool *no_worker) {
  if (no_worker) *no_worker = false;
  if (id < 0 || id >= kMaxSessions) return nullptr;
  Session &s = g_sessions[id];
  // Under the lock of the claim, so the slot cannot be freed and claimed
  // again between the look at its generation and the take.
  std::lock_guard<std::mutex> hold(global_lock());
  if (s.in_use.load(std::memory_order_acquire) == 0) return nullptr;
  if (generation != kAnyGeneration && s.generation.load(std::memory_order_relaxed) != generation)
    return nullptr;
  WorkerThread *worker = s.thread.load(std::memory_order_acquire);
  if (worker == &g_launching_mark || worker == &g_taken_mark) return nullptr;
  s.thread.store(&g_taken_mark, std::memory_order_relaxed);
  if (worker == nullptr && no_worker) *no_worker = true;
  return worker;
}

// ---- The job's course

void session_set_error(Session *s, const char *text) { copy_text(s->error, text); }

void session_finish(Session *s, int final_state) {
  build_result_report(s, final_state);
  store_and_wake(s->state, final_state);
}

void session_wait_end(int id, std::uint32_t generation) {
  EndSignal &signal = end_signal();
  std::unique_lock<std::mutex> hold(signal.lock);
  signal.changed.wait(hold, [&] { return !still_running(id, generation); });
}

// ---- Freeing

void session_release(Session *s) {
  if (s->state.load(std::memory_order_acquire) != SESSION_DONE) delete_leftovers(s);
  store_and_wake(s->in_use, 0);
}

void session_free(int id) {
  bool no_worker = false;
  WorkerThread *worker = session_take_worker(id, kAnyGeneration, &no_worker);
  if (worker == nullptr && !no_worker) return;
  // Joining makes every write of the worker visible here, the flags of the
  // files it created included.
  vs_thread_join(worker);
  session_release(&g_sessions[id]);
}
