/*
 * Runs a job on its own thread from a heap record. vs_thread_start_held starts the thread parked
 * on `go`, vs_thread_go releases it, and vs_thread_join waits for it and then deletes the record,
 * which the starter holds until that join.
 */
#include "api/worker_thread.h"

#include <new>

void *vs_tramp(void *record) {
  auto *worker = static_cast<WorkerThread *>(record);
  // The acquire pairs with vs_thread_go's release store; without this wait, fn could run and end
  // before the starter stored the record.
  worker->go.wait(false, std::memory_order_acquire);
  worker->fn(worker->arg);
  return nullptr;
}

WorkerThread *vs_thread_start_held(void (*fn)(void *), void *arg) {
  auto *worker = new (std::nothrow) WorkerThread{};
  if (worker == nullptr) return nullptr;
  worker->fn = fn;
  worker->arg = arg;
  if (!thread_create(&worker->handle, vs_tramp, worker)) {
    delete worker;
    return nullptr;
  }
  return worker;
}

void vs_thread_go(WorkerThread *worker) {
  worker->go.store(true, std::memory_order_release);
  worker->go.notify_one();
}

WorkerThread *vs_thread_start(void (*fn)(void *), void *arg) {
  WorkerThread *worker = vs_thread_start_held(fn, arg);
  if (worker) vs_thread_go(worker);
  return worker;
}

void vs_thread_join(WorkerThread *worker) {
  if (worker == nullptr) return;
  thread_join(worker->handle);
  delete worker;
}
