// The worker thread of a session: started held, let go once its record
// stands where others find it, and joined when the session is freed.
#pragma once

#include <atomic>

#include "platform/threads.h"

// The heap record of a worker thread. The thread waits for `go` before it
// runs fn, so its starter can store the record where others find it before
// the job can end.
struct WorkerThread {
  ThreadHandle handle;
  void (*fn)(void *);
  void *arg;
  std::atomic<bool> go;
};

// Starts a thread that waits for vs_thread_go before running fn(arg); null
// when the record or the thread cannot be made.
WorkerThread *vs_thread_start_held(void (*fn)(void *), void *arg);

// Lets a held thread run.
void vs_thread_go(WorkerThread *worker);

// Starts a thread running fn(arg) at once; null when it cannot be started.
WorkerThread *vs_thread_start(void (*fn)(void *), void *arg);

// The thread's entry: runs record->fn(record->arg) once the record's `go` is
// set, and ends the thread. The thread reads only fn, arg and go of the
// record.
void *vs_tramp(void *record);

// Waits without a time limit until the worker has ended, then releases its
// handle and the record. Null does nothing.
void vs_thread_join(WorkerThread *worker);
