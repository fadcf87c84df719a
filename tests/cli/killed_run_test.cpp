// A vstab run killed outright (SIGKILL) leaves its hidden output file, its
// temporary directory and perhaps a picture's temporary file behind; the next
// run that writes beside them removes those of runs that are gone, and
// nothing of a run that is still alive or of another host.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/vstab_run.h"
#include "platform/leftovers.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

TEST(VstabKilledRun, TheNextRunRemovesWhatItLeft) {
  TempDir tmp;
  TempDir dir;
  const std::string out = dir.file("steady.mp4");
  {
    ChildProgram killed(vstab_argv({"stabilize", big_clip(), out}), {"TMPDIR=" + tmp.path()});
    while (killed.running() && !writing_output(dir)) usleep(1000);
    ASSERT_TRUE(killed.running()) << "the job ended before it was killed";
    killed.send(SIGKILL);
    EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
  }
  // Its hidden output and its directory with the analysis files are left.
  ASSERT_EQ(dir.names().size(), 1u);
  ASSERT_EQ(tmp.names().size(), 1u);
  EXPECT_FALSE(folder_names(tmp.file(tmp.names()[0])).empty());

  ProgramResult next = vstab({"stabilize", small_shaky_clip("after_kill.mp4", 20), out}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
  EXPECT_TRUE(tmp.names().empty());
}

TEST(VstabKilledRun, OnlyLeftoversOfGoneProcessesOfThisHostAreRemoved) {
  const std::string clip = small_shaky_clip("leftovers.mp4", 20);
  TempDir tmp;
  TempDir dir;
  TempDir report;
  const std::string gone = process_tag_of(ended_process_id(), 77);
  const std::string alive = process_tag();  // this test's own process
  const std::string elsewhere = "otherhost-" + std::to_string(ended_process_id()) + "-77";
  struct Case {
    std::string folder, name;
    bool removed;
  } cases[] = {
      {dir.path(), ".steady.mp4." + gone + "-1.part", true},
      {dir.path(), ".steady.mp4." + alive + "-1.part", false},
      {dir.path(), ".steady.mp4." + elsewhere + "-1.part", false},
      {dir.path(), ".other.mp4." + gone + "-1.part", false},  // beside another file
      {report.path(), ".path.png." + gone + "-2.part", true},
      {report.path(), ".frames.png." + gone + "-3.part", true},
      {report.path(), ".frames.png." + alive + "-3.part", false},
      {tmp.path(), "vstab-" + gone, true},
      {tmp.path(), "vstab-" + alive, false},
      {tmp.path(), "vstab-" + elsewhere, false},
  };
  for (const Case &c : cases) {
    const std::string path = c.folder + "/" + c.name;
    if (c.folder == tmp.path()) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      write_file(path + "/vsb_1.trf", "F 1 0 0 0\n");
    } else {
      write_file(path, "a part");
    }
  }
  ProgramResult run = vstab({"stabilize", clip, dir.file("steady.mp4"), "--report", report.path()},
                            {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const Case &c : cases) {
    struct stat st;
    EXPECT_EQ(lstat((c.folder + "/" + c.name).c_str(), &st) != 0, c.removed) << c.name;
  }
  EXPECT_EQ(read_video(dir.file("steady.mp4")).frames, 20);
}

}  // namespace
