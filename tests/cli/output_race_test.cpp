// Without --overwrite, vstab replaces nothing: not a file that was there at
// the start, and not one that appears while it runs (another program's, or
// another vstab's writing the same output).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

// (What else may appear, a link or a directory, is kept as well: the
// library's own tests show it, without a whole vstab run per case.)
TEST(VstabOutputRace, AFileThatAppearsDuringTheRunIsKept) {
  const std::string input = big_clip();
  TempDir tmp;
  TempDir dir;
  const std::string out = dir.file("steady.mp4");
  ChildProgram child(vstab_argv({"stabilize", input, out}), {"TMPDIR=" + tmp.path()});
  while (child.running() && !writing_output(dir)) usleep(1000);
  ASSERT_TRUE(child.running()) << "the job ended before the file appeared";
  write_file(out, "another program's file");
  ProgramResult run = child.wait();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vstab: " + input + ": output " + out + " appeared during the job; nothing replaced"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(out), "another program's file");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
  EXPECT_TRUE(tmp.names().empty());
}

TEST(VstabOutputRace, OfTwoRunsOnOneOutputOneWritesItAndTheOtherFails) {
  const std::string input = small_shaky_clip("race.mp4", 40);
  TempDir tmp;
  TempDir dir;
  const std::string out = dir.file("steady.mp4");
  ChildProgram first(vstab_argv({"stabilize", input, out}), {"TMPDIR=" + tmp.path()});
  ChildProgram second(vstab_argv({"stabilize", input, out}), {"TMPDIR=" + tmp.path()});
  ProgramResult a = first.wait();
  ProgramResult b = second.wait();
  EXPECT_EQ(std::min(a.status, b.status), 0) << a.err << b.err;
  EXPECT_EQ(std::max(a.status, b.status), 1) << a.err << b.err;
  // The loser found the output there at its start (vstab's look, or the
  // library's once the analysis was done), or when it ended.
  const std::string &lost = a.status == 1 ? a.err : b.err;
  EXPECT_TRUE(lost.find(out + " exists (--overwrite replaces it)") != std::string::npos ||
              lost.find("output " + out + " exists; nothing replaced") != std::string::npos ||
              lost.find("output " + out + " appeared during the job; nothing replaced") != std::string::npos)
      << lost;
  const VideoReadback video = read_video(out);
  EXPECT_EQ(video.frames, 40);
  EXPECT_EQ(video.decode_errors, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
  EXPECT_TRUE(tmp.names().empty());
}

}  // namespace
