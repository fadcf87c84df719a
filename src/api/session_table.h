// The session table: one record per analysis or stabilization job, its
// claim by a start call, its worker, the states it goes through and its
// release.
//
// A slot is free (in_use 0) until a start call claims it (state
// SESSION_RUNNING); its worker ends the job with session_finish (a final
// state); the host, or the blocking call that started it, frees it, which
// joins the worker and gives the slot back.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/options.h"
#include "base/text.h"
#include "platform/files.h"

struct WorkerThread;

enum SessionState : int {
  SESSION_RUNNING = 2,
  SESSION_DONE = 3,
  SESSION_CANCELLED = 4,
  SESSION_FAILED = 5,
};

// What a session runs. Reports and files never show it: a stabilization's
// progress names its pass, and its report its output.
enum class SessionKind { Analyze, Stabilize };

inline constexpr int kMaxSessions = 16;
// Input, output or settings path, the options' transforms and settings files.
inline constexpr int kJobFiles = 6;
inline constexpr int kResultSize = 2048;

// One job. The fields the worker writes and the host reads while the job runs
// are atomic; the result fields are plain and are published by the release
// store of the final `state`, which the worker makes last.
struct Session {
  std::atomic<int> in_use;
  std::atomic<int> state;
  std::atomic<int> cancel_requested;
  std::atomic<int> percent;
  std::atomic<int> frames_done;
  std::atomic<int> frames_total;
  std::atomic<int> pass;
  SessionKind kind;
  char input_path[kPathSize];
  char output_path[kPathSize];
  char settings_out_path[kPathSize];
  char trf_path[kPathSize];
  char tmp_settings_path[kPathSize];
  StabilizeOptions options;
  double shakiness;
  double max_shift_px;
  int frames;
  double crop_percent;
  double duration_s;
  std::int64_t size_bytes;
  std::int64_t elapsed_ms;
  char error[kErrorTextSize];
  char notes[kNotesSize];  // what the output left out; empty when nothing
  char result_json[kResultSize];
  std::atomic<WorkerThread *> thread;

  // Set when the slot is claimed, from a process-wide counter: tells a waiter
  // whether the slot still holds the job it started.
  std::atomic<std::uint32_t> generation;

  // What the job itself created, so freeing a job that did not succeed deletes
  // only its own files. Written by the worker, read after it is joined.
  int wrote_trf;       // the job created the file at trf_path
  int wrote_settings;  // the job created the file at tmp_settings_path

  // The files the job reads or writes, as they stood when it started, and
  // its temporary files, so that no other job writes over them while it
  // runs. Written and read only under the global lock.
  FileId files[kJobFiles];
  int file_count;
  FileId tmp_files[2];

  // Resets every field to zero.
  void clear();
};

extern Session g_sessions[kMaxSessions];

// ---- Claiming a slot

// The claim of a start call, in the same holding of the global lock as the
// check that no running job reads or writes the files the new job will write
// (`write_count` of them at `writes`: its output, its plan, its
// before-and-after video): the lowest free
// slot is cleared, in_use 1, state SESSION_RUNNING, a new generation, and a
// mark in `thread` that keeps frees and waiters away until the start call
// stores the worker (session_store_worker) or gives the slot back
// (session_unclaim). `files` (count of them, at most kJobFiles) are recorded
// for later claims. Returns the slot index, -1 when all slots are taken,
// kClaimFileInUse when a running job uses one of `writes`.
inline constexpr int kClaimFileInUse = -3;
int session_claim(SessionKind kind, const FileId *writes, int write_count, const FileId *files, int count);

// A bare claim, of a slot with no worker to come (tests): the index, or -1.
int session_alloc(SessionKind kind);

// Gives back the slot of a start call that launches no worker after all.
void session_unclaim(Session *s);

// The session of an id that is 0..15 and in use, or null.
Session *session_lookup(int id);

// ---- The files of running jobs

// True when a running job other than s reads or writes the file at path
// (its temporary files included), as its files stood when it started.
bool session_name_used_by_another_job(const Session *s, const char *path);

// Records the session's temporary files (trf_path, tmp_settings_path) among
// the files it uses; again whenever they are named anew.
void session_note_temporary_files(Session *s);

// ---- The worker

// Stores the worker of a session whose start call is launching it, in place
// of the claim's mark.
void session_store_worker(Session *s, WorkerThread *worker);

// Matches any claim in session_take_worker.
inline constexpr std::uint32_t kAnyGeneration = 0;

// Takes the worker out of slot `id` in one step under the global lock: only
// when the slot is in use, was claimed with `generation` (or
// kAnyGeneration), and its worker is stored and not yet taken. The caller
// then owns the worker: it joins it (vs_thread_join) and releases the slot
// with session_release. Null otherwise, or for a slot that has no worker
// thread at all (then *no_worker is set, when given).
WorkerThread *session_take_worker(int id, std::uint32_t generation, bool *no_worker = nullptr);

// ---- The job's course

// True once the host has asked the job to stop.
inline bool session_cancelled(const Session *s) {
  return s->cancel_requested.load(std::memory_order_acquire) != 0;
}

// Copies a failure text into the session's error field.
void session_set_error(Session *s, const char *text);

// Ends a job: builds its result report into result_json, then stores the
// final state, which publishes the report and every result field written
// before it, and wakes the threads waiting for it. Must be the worker's
// last write.
void session_finish(Session *s, int final_state);

// Returns once slot `id` no longer holds the running job of `generation`:
// the job ended, or its slot was given back (and perhaps claimed again).
// Sleeps meanwhile; session_finish and session_release wake it.
void session_wait_end(int id, std::uint32_t generation);

// ---- Freeing

// Ends a session whose worker was taken and joined: deletes what a job that
// did not succeed created and gives the slot back.
void session_release(Session *s);

// Releases a session (joins its worker, deletes what a job that did not
// succeed created, frees the slot). Does nothing for a bad id, nor for a
// session whose worker another free or waiter has already taken, nor for one
// whose start call has not yet stored its worker.
void session_free(int id);
