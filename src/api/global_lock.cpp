#include "api/global_lock.h"

std::mutex &global_lock() {
  // A function-local static is built exactly once; the mutex it points to is
  // never freed, so no destructor runs at exit.
  static std::mutex *const lock = new std::mutex;
  return *lock;
}
