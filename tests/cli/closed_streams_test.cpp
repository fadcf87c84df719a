// vstab started with some of its standard descriptors closed (as a cron job
// or a service may start it): its output and its analysis files take none
// of them, so nothing written to stdout or stderr lands in a video.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

TEST(VstabClosedStreams, TheOutputDecodesWithoutError) {
  const std::string clip = small_shaky_clip("closed_streams.mp4", 30);
  for (const char *closed : {"0<&- 2>&-", ">&- 2>&-", "0<&- >&- 2>&-"}) {
    SCOPED_TRACE(closed);
    TempDir tmp;
    TempDir dir;
    const std::string out = dir.file("steady.mp4");
    ProgramResult run = vstab_redirected(closed, {"stabilize", clip, out}, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 0);
    const VideoReadback video = read_video(out);
    EXPECT_EQ(video.frames, 30);
    EXPECT_EQ(video.decode_errors, 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
    EXPECT_TRUE(tmp.names().empty());
  }
}

}  // namespace
