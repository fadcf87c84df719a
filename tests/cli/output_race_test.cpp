// Without --overwrite, vstab replaces nothing: not a file that was there at
// the start, and not one that appears while it runs (another program's, or
// another vstab's writing the same output).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

enum class Appearing { file, link, directory };

TEST(VstabOutputRace, AFileThatAppearsDuringTheRunIsKept) {
  const std::string input = big_clip();
  struct Case {
    const char *name;
    Appearing what;
  } cases[] = {{"a file", Appearing::file}, {"a symbolic link", Appearing::link}, {"a directory", Appearing::directory}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    TempDir dir;
    const std::string out = dir.file("steady.mp4");
    ChildProgram child(vstab_argv({"stabilize", input, out}), {"TMPDIR=" + tmp.path()});
    while (child.running() && !writing_output(dir)) usleep(1000);
    ASSERT_TRUE(child.running()) << "the job ended before the file appeared";
    switch (c.what) {
      case Appearing::file: write_file(out, "another program's file"); break;
      case Appearing::link: ASSERT_EQ(symlink("elsewhere", out.c_str()), 0); break;
      case Appearing::directory: ASSERT_EQ(mkdir(out.c_str(), 0755), 0); break;
    }
    ProgramResult run = child.wait();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vstab: " + input + ": output " + out + " appeared during the job; nothing replaced"),
              std::string::npos)
        << run.err;
    struct stat st;
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    switch (c.what) {
      case Appearing::file: EXPECT_TRUE(read_file(out) == "another program's file"); break;
      case Appearing::link: EXPECT_TRUE(S_ISLNK(st.st_mode)); break;
      case Appearing::directory: EXPECT_TRUE(S_ISDIR(st.st_mode)); break;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
    EXPECT_TRUE(tmp.names().empty());
  }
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
  // The loser found the output there at its start, or when it ended.
  const std::string &lost = a.status == 1 ? a.err : b.err;
  EXPECT_TRUE(lost.find(out + " exists (--overwrite replaces it)") != std::string::npos ||
              lost.find("output " + out + " appeared during the job; nothing replaced") != std::string::npos)
      << lost;
  const VideoReadback video = read_video(out);
  EXPECT_EQ(video.frames, 40);
  EXPECT_EQ(video.decode_errors, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
  EXPECT_TRUE(tmp.names().empty());
}

}  // namespace
