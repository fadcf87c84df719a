// A host may run with descriptors 0, 1 or 2 closed (a service, a cron job).
// No file of the library may take one of them: whatever the process writes
// to its standard streams meanwhile (FFmpeg's warnings, a host's progress
// lines) would land in that file, an output video among them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_readback.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// What descriptor fd names, "closed" when nothing.
std::string target_of(int fd) {
  char link[64], target[256];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  return n < 0 ? "closed" : std::string(target, static_cast<std::size_t>(n));
}

// Runs the job of `id` to its end and frees it, writing a line to each standard stream
// every few milliseconds as a host's progress display and FFmpeg's warnings
// would.
int follow_writing_lines(int id) {
  static const char line[] = "progress 42%\n";
  int state;
  while ((state = videostabilizer_status(id)) == VIDEOSTABILIZER_RUNNING) {
    for (int fd = 1; fd <= 2; ++fd) {
      if (write(fd, line, sizeof line - 1) < 0) {
        // A closed stream: nothing to write to.
      }
    }
    usleep(2000);
  }
  videostabilizer_free(id);
  return state;
}

struct JobsRun {
  int analysis = 0, stabilization = 0;
  std::string standing[3];  // what descriptors 0 to 2 name after the jobs
};

// Analyses and stabilizes with the descriptors of `closed` closed, then
// gives them back to the test process.
JobsRun run_with_closed(const std::vector<int> &closed, const std::string &clip, const std::string &out) {
  int saved[3];
  for (int fd = 0; fd <= 2; ++fd) saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  for (int fd : closed) close(fd);
  JobsRun run;
  run.analysis = follow_writing_lines(videostabilizer_analyze_start(clip.c_str(), nullptr));
  run.stabilization = follow_writing_lines(videostabilizer_stabilize_start(clip.c_str(), out.c_str(), nullptr));
  for (int fd = 0; fd <= 2; ++fd) run.standing[fd] = target_of(fd);
  for (int fd = 0; fd <= 2; ++fd) {
    dup2(saved[fd], fd);
    close(saved[fd]);
  }
  return run;
}

TEST(StandardDescriptors, NoFileOfTheLibraryTakesAClosedOne) {
  const std::string clip = small_shaky_clip("closed_descriptors.mp4", 30);
  struct Case {
    const char *name;
    std::vector<int> closed;
  } cases[] = {
      {"stdin and stderr", {0, 2}},
      {"stdout and stderr", {1, 2}},
      {"all three", {0, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("steady.mp4");
    JobsRun run = run_with_closed(c.closed, clip, out);
    EXPECT_EQ(run.analysis, VIDEOSTABILIZER_DONE);
    EXPECT_EQ(run.stabilization, VIDEOSTABILIZER_DONE);
    // A closed descriptor the library had to open a file on is held by
    // /dev/null now; none holds a file of the job.
    for (int fd : c.closed) {
      EXPECT_TRUE(run.standing[fd] == "closed" || run.standing[fd] == "/dev/null") << fd << ": " << run.standing[fd];
    }
    const VideoReadback video = read_video(out);
    EXPECT_EQ(video.frames, 30);
    EXPECT_EQ(video.decode_errors, 0);
    EXPECT_EQ(read_file(out).find("progress 42%"), std::string::npos);
  }
}

}  // namespace
