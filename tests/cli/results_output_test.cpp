// Results that cannot be written to stdout (a full disk) fail the command:
// whoever reads them would miss them, an analysis's file paths among them.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

TEST(VstabResults, AStdoutThatCannotBeWrittenFailsTheCommand) {
  const std::string clip = small_shaky_clip("full_stdout.mp4", 20);
  TempDir dir;
  struct Case {
    const char *name;
    std::vector<std::string> args;
  } cases[] = {
      {"probe", {"probe", clip}},
      {"probe --json", {"probe", clip, "--json"}},
      {"analyze", {"analyze", clip}},
      {"stabilize", {"stabilize", clip, dir.file("steady.mp4"), "--overwrite"}},
      {"--version", {"--version"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ProgramResult run = vstab_redirected(">/dev/full", c.args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vstab: cannot write the results to stdout: No space left on device"), std::string::npos)
        << run.err;
    // An analysis whose paths nobody learns leaves no files behind.
    EXPECT_TRUE(tmp.names().empty());
  }
  // The stabilization itself was done: its output stays.
  EXPECT_EQ(read_video(dir.file("steady.mp4")).frames, 20);
}

}  // namespace
