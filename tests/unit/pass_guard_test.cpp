// The guard every pass runs its work in: whatever the work throws, the pass
// ends with an outcome and a cause the host can read.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>

#include "pipeline/pass_outcome.h"

namespace {

enum class Body { ReturnsDone, ReturnsFailed, ReturnsCancelled, ThrowsBadAlloc, ThrowsOther };

PassOutcome run_body(Body body) {
  switch (body) {
    case Body::ReturnsDone: return PassOutcome::Done;
    case Body::ReturnsFailed: return PassOutcome::Failed;
    case Body::ReturnsCancelled: return PassOutcome::Cancelled;
    case Body::ThrowsBadAlloc: throw std::bad_alloc();
    case Body::ThrowsOther: throw std::runtime_error("anything");
  }
  return PassOutcome::Done;
}

TEST(PassGuard, EveryEndHasAnOutcomeAndACause) {
  struct Case {
    const char *name;
    Body body;
    bool cancel_asked;
    PassOutcome outcome;
    ErrorCause cause;
    const char *job_text;
    bool threw;
  } cases[] = {
      {"done", Body::ReturnsDone, false, PassOutcome::Done, ErrorCause::None, "", false},
      {"failed by the work", Body::ReturnsFailed, false, PassOutcome::Failed, ErrorCause::None, "", false},
      {"cancelled by the work", Body::ReturnsCancelled, false, PassOutcome::Cancelled, ErrorCause::Cancelled, "",
       false},
      {"no memory", Body::ThrowsBadAlloc, false, PassOutcome::Failed, ErrorCause::OutOfMemory, "oom", true},
      {"anything else thrown", Body::ThrowsOther, false, PassOutcome::Failed, ErrorCause::Internal,
       "internal error", true},
      // A stop the host asked for wins over what the throw says; the text stays.
      {"no memory after a cancel", Body::ThrowsBadAlloc, true, PassOutcome::Cancelled, ErrorCause::Cancelled, "oom",
       true},
      {"thrown after a cancel", Body::ThrowsOther, true, PassOutcome::Cancelled, ErrorCause::Cancelled,
       "internal error", true},
      // A work that ends by itself keeps its own outcome, even when a cancel came late.
      {"done as a cancel came", Body::ReturnsDone, true, PassOutcome::Done, ErrorCause::None, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> cancel{c.cancel_asked ? 1 : 0};
    JobControl control;
    control.cancel_requested = &cancel;
    JobError error;
    bool threw = !c.threw;
    PassOutcome outcome = guarded_pass(control, &error, [&] { return run_body(c.body); }, &threw);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(error.cause.kind, c.cause);
    EXPECT_EQ(std::string(error.job), c.job_text);
    EXPECT_EQ(threw, c.threw);
  }
}

}  // namespace
