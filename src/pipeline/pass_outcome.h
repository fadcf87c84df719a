// How a pass ended, and the guard every pass runs its work in.
#pragma once

#include <new>

#include "base/job_control.h"
#include "base/job_error.h"

enum class PassOutcome {
  Done,       // finished; its results and files stand
  Cancelled,  // stopped at a cancel request (an error text set before it stays)
  Failed,     // the error says why
};

// Runs a pass's work, body() giving its outcome, so that nothing it throws
// ends the worker without one (the host waits for it): no memory fails the
// job with "oom", anything else with "internal error", unless a cancel was
// asked, which the job then ends with. A cancelled pass has the cancel as its
// cause. *threw, when given, tells whether body threw.
template <typename Body>
PassOutcome guarded_pass(const JobControl &control, JobError *error, Body &&body, bool *threw = nullptr) noexcept {
  PassOutcome outcome = PassOutcome::Failed;
  bool thrown = true;
  try {
    outcome = body();
    thrown = false;
  } catch (const std::bad_alloc &) {
    error->fail_job(ErrorCause::OutOfMemory, "oom");
  } catch (...) {
    error->fail_job(ErrorCause::Internal, "internal error");
  }
  if (thrown && control.cancelled()) outcome = PassOutcome::Cancelled;
  if (outcome == PassOutcome::Cancelled) error->cancelled();
  if (threw) *threw = thrown;
  return outcome;
}
