// The probe report buffer of each thread, rewritten by every successful
// videostabilizer_probe on that thread.
#pragma once

#include <cstddef>

inline constexpr std::size_t kProbeJsonSize = 2048;

// The calling thread's last probe report; valid until that thread's next
// probe. One per thread, so a probe on one thread never rewrites the text
// another thread is reading.
extern thread_local char t_probe_json[kProbeJsonSize];
