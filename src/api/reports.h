// The progress and result reports of a session, as JSON texts.
#pragma once

#include "api/session_table.h"

inline constexpr int kProgressSize = 256;

// The result report of an id that names no session (or no longer the job
// its caller waited for).
inline constexpr const char *kBadJobReport = "{\"ok\":false,\"error\":\"bad job\"}";

// Formats the progress report of a session into the calling thread's progress
// buffer (256 bytes) and returns it; the same thread always gets the same
// buffer back.
const char *progress_json(const Session *s);

// Builds the result report of a job ending in `final_state` into
// s->result_json: the analysis or stabilization report for SESSION_DONE, the
// failure report otherwise. session_finish calls it once, before it stores
// the final state.
void build_result_report(Session *s, int final_state);

// The result report of a session: the progress report while it runs,
// otherwise the report built in its result_json when it ended. Only reads
// the session, so any number of threads may ask at once.
const char *session_result_json(const Session *s);
