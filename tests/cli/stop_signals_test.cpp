// SIGINT, SIGTERM and SIGHUP stop vstab cleanly: the running job is cancelled and
// freed, no partial output and no analysis files remain, and the status
// tells the shell which signal it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

enum class Phase { analysis, stabilization };

struct StopCase {
  int signal;
  int status;
  Phase phase;
};

// True once `dir`, or a directory in it, holds a file: the analysis has
// reserved its temporary files (in the run's own directory under TMPDIR), or
// the stabilization has begun writing its hidden output.
bool has_file(const TempDir &dir) {
  for (const std::string &name : dir.names()) {
    const std::string path = dir.file(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) || !folder_names(path).empty()) return true;
  }
  return false;
}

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

// True while process `pid` has `path` open.
bool has_open(pid_t pid, const std::string &path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string &fd : folder_names(fds)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

// A probe writes no file: a stop signal ends it at once, with the status
// that names the signal, also in the middle of a long list.
TEST(VstabStopSignals, StopAProbe) {
  const std::string clip = make_clip("probe_stop.mp4", small_clip(10));
  std::vector<std::string> args = {"probe"};
  args.insert(args.end(), 5000, clip);
  const StopCase cases[] = {
      {SIGINT, 130, Phase::analysis},
      {SIGTERM, 143, Phase::analysis},
      {SIGHUP, 129, Phase::analysis},
  };
  for (const StopCase &c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ChildProgram child(vstab_argv(args), {});
    while (child.running() && !has_open(child.pid(), clip)) usleep(1000);
    ASSERT_TRUE(child.running()) << "the probes ended before the signal";
    child.send(c.signal);
    ProgramResult run = child.wait();
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_LT(lines_of(run.out).size(), 5000u * 8);
  }
}

// A stabilization that was done before the stop signal took effect
// succeeded: its output stays and the status says so. Inputs of a batch
// that had not started are not done.
TEST(VstabStopSignals, AJobDoneBeforeTheSignalCounts) {
  const std::string first = small_shaky_clip("done_first.mp4", 45);
  const std::string second = small_shaky_clip("done_second.mp4", 45);
  struct Case {
    const char *name;
    bool batch;
    int status;
  } cases[] = {
      // The signal lands while the pictures of the finished job are drawn.
      {"one input with its report", false, 0},
      // The first output is there; the second input is not done.
      {"a batch of two", true, 143},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    TempDir out;
    TempDir report;
    const std::string done = c.batch ? out.file("done_first_stabilized.mp4") : out.file("steady.mp4");
    std::vector<std::string> args = {"stabilize", first};
    if (c.batch) {
      args.insert(args.end(), {second, "-o", out.path()});
    } else {
      args.insert(args.end(), {done, "--report", report.path()});
    }
    ChildProgram child(vstab_argv(args), {"TMPDIR=" + tmp.path()});
    while (child.running() && !file_exists(done)) usleep(1000);
    child.send(SIGTERM);
    ProgramResult run = child.wait();
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(read_video(done).frames, 45);
    if (c.batch) {
      EXPECT_EQ(out.names(), std::vector<std::string>{"done_first_stabilized.mp4"});
      EXPECT_NE(run.err.find("vstab: " + second + ": cancelled"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(report.names(),
                (std::vector<std::string>{"compare.mp4", "frames.png", "index.html", "path.png", "plan.csv"}));
    }
    EXPECT_TRUE(tmp.names().empty());
  }
}

}  // namespace
