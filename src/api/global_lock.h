// The process-wide lock guarding the slot claim and the analysis registry.
#pragma once

#include <mutex>

// The lock, built by its first user (threads asking at the same moment wait
// until it is built) and never destroyed: worker threads still running while
// the process exits can take it. Held with std::lock_guard, as every lock of
// the library.
std::mutex &global_lock();
