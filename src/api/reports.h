// The progress and result reports of a session, as JSON texts.
#pragma once

#include "api/session.h"

inline constexpr int kProgressSize = 256;

// The result report of an id that names no session (or no longer the job
// its caller waited for).
inline constexpr const char *kBadJobReport = "{\"ok\":false,\"error\":\"bad job\"}";

// Formats the progress report of a session into the calling thread's progress
// buffer (256 bytes) and returns it; the same thread always gets the same
// buffer back.
const char *progress_json(const Session *s);

// The result report of a session: the progress report while it runs,
// otherwise the report session_finish built in its result_json. Only reads
// the session, so any number of threads may ask at once.
const char *session_result_json(const Session *s);

// The three reports of a finished session, each built into s->result_json.
void build_analysis_report(Session *s);
void build_stabilization_report(Session *s);
void build_failure_report(Session *s);
