// The finished output takes its path only as the caller allows: replacing
// what stands there (the default), or with "overwrite":false nothing at all,
// not even a file that appeared while the job ran (another program's,
// another job's); so does the plan it writes beside it. Its data is on stable storage before it takes the path,
// and its directory entry after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "api/options.h"
#include "api/stabilize_request.h"
#include "pipeline/stabilize_pass.h"
#include "platform/file_commit.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/pass_runs.h"
#include "support/commit_steps.h"
#include "support/test_support.h"

namespace {

// What appears at the output path while the job renders.
enum class Appearing { nothing, file, dangling_link, directory };

struct Appear {
  Appearing what = Appearing::nothing;
  std::string path;
};

// Puts the thing at the output path while the third frame is rendered.
void appear(void *context, int frame, const FrameWarp &) {
  const auto *a = static_cast<const Appear *>(context);
  if (frame != 2) return;
  switch (a->what) {
    case Appearing::nothing: break;
    case Appearing::file: write_file(a->path, "another program's file"); break;
    case Appearing::dangling_link: ASSERT_EQ(symlink("elsewhere", a->path.c_str()), 0); break;
    case Appearing::directory: ASSERT_EQ(mkdir(a->path.c_str(), 0755), 0); break;
  }
}

// It is still there as it was put.
bool kept(Appearing what, const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (what) {
    case Appearing::nothing: return false;
    case Appearing::file: return read_file(path) == "another program's file";
    case Appearing::dangling_link: return S_ISLNK(st.st_mode);
    case Appearing::directory: return S_ISDIR(st.st_mode);
  }
  return false;
}

TEST(OutputCommit, TheOutputReplacesOnlyWhatItMayAndIsStoredBeforeItTakesItsPath) {
  ClipSpec recipe = small_clip(8);
  recipe.shake = 3;
  const std::string clip = make_clip("output_commit.mp4", recipe);
  TempDir analysis;
  const std::string trf = analysis.file("clip.trf");
  ASSERT_EQ(analyze_into(clip, trf, analysis.file("clip.json")).outcome, PassOutcome::Done);

  struct Case {
    const char *name;
    Appearing what;
    bool overwrite;
    bool done;
    // Where it appears: the output, or the plan the job writes too (the
    // job then fails before the output takes its path).
    bool at_plan = false;
  } cases[] = {
      {"nothing appears", Appearing::nothing, false, true},
      {"a file appears, replacing allowed", Appearing::file, true, true},
      {"a file appears", Appearing::file, false, false},
      {"a dangling link appears", Appearing::dangling_link, false, false},
      {"a directory appears", Appearing::directory, false, false},
      {"a file appears at the plan's path", Appearing::file, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("out.mp4");
    const std::string plan = dir.file("plan.csv");
    StabilizeOptions options;
    const std::string json = std::string("{\"transforms\":\"") + trf + "\",\"overwrite\":" +
                             (c.overwrite ? "true" : "false") + (c.at_plan ? ",\"plan\":\"" + plan + "\"" : "") +
                             "}";
    ASSERT_EQ(read_stabilize_options(json.c_str(), &options), OptionsStatus::Ok);
    StabilizeRequest request = stabilize_request(clip.c_str(), out.c_str(), options);
    const std::string &appears_at = c.at_plan ? plan : out;
    Appear appearing{c.what, appears_at};
    FrameWarpHook hook{appear, &appearing};
    request.warp_hook = &hook;
    std::vector<CommitStepSeen> steps;
    set_commit_observer(record_commit_step, &steps);
    const StabilizeResult result = run_stabilize(request, JobControl{});
    set_commit_observer(nullptr, nullptr);

    // No hidden file left either way.
    EXPECT_EQ(dir.names(), std::vector<std::string>{c.at_plan ? "plan.csv" : "out.mp4"});
    if (c.done) {
      EXPECT_EQ(result.outcome, PassOutcome::Done) << result.error.job;
      EXPECT_EQ(read_video(out).frames, 8);
      const std::vector<CommitStepSeen> expected = {
          {CommitStep::SyncFile, ""}, {CommitStep::Move, out}, {CommitStep::SyncDirectory, out}};
      EXPECT_EQ(steps, expected);
      continue;
    }
    const std::string message =
        (c.at_plan ? "plan " : "output ") + appears_at + " appeared during the job; nothing replaced";
    EXPECT_EQ(result.outcome, PassOutcome::Failed);
    EXPECT_EQ(result.error.job, message);
    EXPECT_EQ(result.error.process, message);
    EXPECT_EQ(result.error.cause.kind, ErrorCause::BadRequest);
    EXPECT_TRUE(kept(c.what, appears_at));
  }
}

}  // namespace
