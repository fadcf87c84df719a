// SIGINT, SIGTERM and SIGHUP stop vstab cleanly: the running job is cancelled and
// freed, no partial output and no analysis files remain, and the status
// tells the shell which signal it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/test_support.h"

namespace {

enum class Phase { analysis, stabilization };

struct StopCase {
  int signal;
  int status;
  Phase phase;
};

// True once `dir` holds a file: the analysis has reserved its temporary
// files, or the stabilization has begun writing its hidden output.
bool has_file(const TempDir &dir) { return !dir.names().empty(); }

TEST(VstabStopSignals, CancelTheRunningJobAndLeaveNothing) {
  // Large enough that each pass runs for seconds, so the signal lands while
  // it works.
  std::string input = big_clip();
  const StopCase cases[] = {
      {SIGINT, 130, Phase::stabilization},
      {SIGTERM, 143, Phase::stabilization},
      {SIGINT, 130, Phase::analysis},
      {SIGTERM, 143, Phase::analysis},
      {SIGHUP, 129, Phase::stabilization},
  };
  for (const StopCase &c : cases) {
    std::string what = std::string(strsignal(c.signal)) + (c.phase == Phase::analysis ? " in the analysis" : " in the stabilization");
    TempDir tmp;
    TempDir out;
    ChildProgram child(vstab_argv({"stabilize", input, out.file("steady.mp4")}), {"TMPDIR=" + tmp.path()});
    const TempDir &watched = c.phase == Phase::analysis ? tmp : out;
    while (child.running() && !has_file(watched)) usleep(1000);
    ASSERT_TRUE(child.running()) << what << ": the job ended before the signal";
    child.send(c.signal);
    ProgramResult run = child.wait();
    EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
    EXPECT_NE(run.err.find("vstab: " + input + ": cancelled"), std::string::npos) << what << "\n" << run.err;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_TRUE(out.names().empty()) << what;
    EXPECT_TRUE(tmp.names().empty()) << what;
  }
}

}  // namespace
