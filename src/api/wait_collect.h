// The waiting half of the blocking calls.
#pragma once

#include <cstddef>

// Waits until the job in slot `id` (claimed with generation `generation`) has
// ended, takes its worker out of the slot (only while the slot still holds
// that job), copies its result report into `buffer` (2048 bytes), frees the
// session and gives the blocking call's result: 1 with *out_json = buffer
// when the job succeeded; otherwise 0 with *out_json = NULL and the job's
// error text (or default_failure) in g_err. A slot that another thread freed
// (and maybe reused) under the waiter gives the "bad job" text in buffer,
// default_failure in g_err and 0; the other job is left alone.
int wait_and_collect(int id, unsigned generation, char *buffer, const char **out_json,
                     const char *default_failure);
