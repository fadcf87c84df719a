// The four exports that start jobs: videostabilizer_analyze_start and
// videostabilizer_stabilize_start, and the blocking videostabilizer_analyze
// and videostabilizer_stabilize, which start a job the same way and wait for
// it. Both kinds of job are claimed, filled and launched by one path; each
// start call only checks its own arguments first.
#pragma once

#include <cstdint>

// The waiting half of the blocking calls. Waits until the job in slot `id`
// (claimed with generation `generation`) has ended, takes its worker out of
// the slot (only while the slot still holds that job), copies its result
// report into `buffer` (2048 bytes), frees the session and gives the blocking
// call's result: 1 with *out_json = buffer when the job succeeded; otherwise
// 0 with *out_json = NULL and the job's error text (or default_failure) in
// g_err. A slot that another thread freed (and maybe reused) under the waiter
// gives the "bad job" text in buffer, default_failure in g_err and 0; the
// other job is left alone.
int wait_and_collect(int id, std::uint32_t generation, char *buffer, const char **out_json,
                     const char *default_failure);
