// A stop request reaches the input's reads themselves: a demuxer that scans
// a long stretch of useless data (a sparse file, gigabytes of zeros after a
// few frames) gives no packet for as long as it reads, so looking at the
// request between packets is not enough. Once the request is made, not one
// more read of the input takes place, in every pass and while the input is
// being opened.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/open_file.h"
#include "support/clips.h"
#include "support/pass_runs.h"
#include "support/test_support.h"

namespace {

// Makes the stop request once a read reaches `from`, and counts the reads
// that take place after it.
struct CancelAt {
  long long from = 0;
  std::atomic<int> cancel{0};
  int reads_after = 0;
};

void observe(void *context, long long offset) {
  auto *at = static_cast<CancelAt *>(context);
  if (at->cancel.load() != 0) {
    ++at->reads_after;
  } else if (offset >= at->from) {
    at->cancel.store(1);
  }
}

enum class Pass { Analysis, Stabilization, Optical };

struct CancelCase {
  const char *name;
  Pass pass;
  bool before_start;  // else once the reads reach the zeros
};

TEST(CancelRead, NoReadFollowsAStopRequest) {
  ClipSpec recipe = small_clip(12);
  recipe.shake = 3;
  const std::string clip = read_file(make_clip("cancel_read.mkv", recipe));
  TempDir dir;
  const std::string trf = dir.file("clip.trf");
  const std::string sparse = dir.file("sparse.mkv");
  write_file(sparse, clip);
  ASSERT_EQ(analyze_into(sparse, trf, dir.file("clip.json")).outcome, PassOutcome::Done);
  // Then 64 MB of zeros after the frames, which take no room on disk.
  ASSERT_EQ(truncate(sparse.c_str(), static_cast<off_t>(clip.size()) + (64 << 20)), 0);
  const std::vector<std::string> before = dir.names();

  const CancelCase cases[] = {
      {"analysis", Pass::Analysis, false},
      {"stabilization", Pass::Stabilization, false},
      {"the optical mode's measuring pass", Pass::Optical, false},
      // The request stands before the input is opened: the open fails at
      // its first read, and that is no failure of the input.
      {"analysis, asked before it starts", Pass::Analysis, true},
      {"stabilization, asked before it starts", Pass::Stabilization, true},
  };
  for (const CancelCase &c : cases) {
    SCOPED_TRACE(c.name);
    CancelAt at;
    at.from = static_cast<long long>(clip.size()) + (16 << 20);  // well within the zeros
    at.cancel.store(c.before_start ? 1 : 0);
    JobControl control;
    control.cancel_requested = &at.cancel;
    set_media_read_observer(observe, &at);
    PassOutcome outcome = PassOutcome::Done;
    JobError error;
    if (c.pass == Pass::Analysis) {
      AnalysisResult r = analyze_into(sparse, dir.file("a.trf"), dir.file("a.json"), control);
      outcome = r.outcome;
      error = r.error;
    } else {
      StabilizeResult r = stabilize_into(sparse, dir.file("out.mp4"), trf, control, c.pass == Pass::Optical);
      outcome = r.outcome;
      error = r.error;
    }
    set_media_read_observer(nullptr, nullptr);
    EXPECT_EQ(at.cancel.load(), 1);
    EXPECT_EQ(at.reads_after, 0);
    EXPECT_EQ(outcome, PassOutcome::Cancelled);
    EXPECT_EQ(error.cause.kind, ErrorCause::Cancelled);
    EXPECT_STREQ(error.job, "");
    EXPECT_STREQ(error.process, "");
    EXPECT_EQ(dir.names(), before);
  }
}

}  // namespace
