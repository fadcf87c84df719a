/*
 * Formats a JobError's texts printf-style: fail sets both, fail_job only the job's, note only the
 * process-wide one. fail and fail_job record the cause first through set_cause, so an earlier
 * cause stays.
 */
#include "base/job_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void vformat(char (&dst)[kErrorTextSize], const char *format, va_list args) {
  std::vsnprintf(dst, sizeof dst, format, args);
}

}  // namespace

void JobError::fail(Cause why, const char *format, ...) {
  set_cause(why);
  va_list args;
  va_start(args, format);
  vformat(job, format, args);
  va_end(args);
  std::memcpy(process, job, sizeof process);
}

void JobError::fail_job(Cause why, const char *format, ...) {
  set_cause(why);
  va_list args;
  va_start(args, format);
  vformat(job, format, args);
  va_end(args);
}

void JobError::note(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vformat(process, format, args);
  va_end(args);
}
