// Progress goes to stderr: a bar redrawn in place on a terminal, plain lines
// otherwise, nothing with --quiet; results go to stdout either way.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/test_support.h"

namespace {

std::string clip() {
  ClipSpec clip_spec = small_clip(16);
  clip_spec.shake = 3;
  return make_clip("progress.mp4", clip_spec);
}

TEST(VstabProgress, OnATerminalEachPassHasABarRedrawnInPlace) {
  TempDir tmp;
  TempDir out;
  // The smooth mode runs two jobs, the analysis and the stabilization.
  ChildProgram child(vstab_argv({"stabilize", clip(), out.file("steady.mp4"), "--mode", "smooth"}),
                     {"TMPDIR=" + tmp.path()}, ChildStderr::terminal);
  ProgramResult run = child.wait();
  ASSERT_EQ(run.status, 0) << run.err;
  // A long label keeps its end, so the file's name shows on every bar; the
  // first full bar is the analysis's, the second the stabilization's.
  std::string full = "progress.mp4 [################] 100% ";
  std::size_t analyzed = run.err.find(full);
  ASSERT_NE(analyzed, std::string::npos) << run.err;
  std::size_t stabilized = run.err.find(full + "16/16 frames ", analyzed + full.size());
  ASSERT_NE(stabilized, std::string::npos) << run.err;
  EXPECT_NE(run.err.find('\r'), std::string::npos);
  EXPECT_NE(run.err.find(" elapsed 0:00 left"), std::string::npos) << run.err;
  // No drawn line is longer than the terminal's 80 columns.
  for (std::size_t start = 0; start < run.err.size();) {
    std::size_t end = run.err.find_first_of("\r\n", start + 1);
    if (end == std::string::npos) end = run.err.size();
    std::string drawn = run.err.substr(start, end - start);
    std::size_t clear = drawn.find("\033[K");
    if (clear != std::string::npos) drawn.resize(clear);
    EXPECT_LT(drawn.size(), 81u) << drawn;
    start = end;
  }
  EXPECT_EQ(run.out.rfind(clip() + " -> ", 0), 0u) << run.out;
}

TEST(VstabProgress, ElsewhereNothingIsRedrawnAndQuietShowsNothing) {
  TempDir tmp;
  TempDir out;
  ProgramResult plain = vstab({"stabilize", clip(), out.file("plain.mp4")}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find('\033'), std::string::npos) << plain.err;
  EXPECT_EQ(lines_of(plain.out).size(), 1u) << plain.out;

  ProgramResult quiet = vstab({"stabilize", clip(), out.file("quiet.mp4"), "--quiet"}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(lines_of(quiet.out).size(), 1u) << quiet.out;
}

// A reader of the progress that goes away (a pipe into a closed `head`)
// must not kill the program in the middle of a job, which would leave the
// job's unfinished files behind. The clip is long enough that a plain
// progress line falls due while the stabilization runs.
TEST(VstabProgress, AProgressReaderThatGoesAwayDoesNotStopTheJob) {
  TempDir tmp;
  TempDir out;
  ChildProgram job(vstab_argv({"stabilize", big_clip(), out.file("steady.mp4"), "--strength", "3"}),
                   {"TMPDIR=" + tmp.path()}, ChildStderr::closed_pipe);
  ProgramResult run = job.wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(big_clip() + " -> ", 0), 0u) << run.out;
  EXPECT_EQ(out.names(), std::vector<std::string>{"steady.mp4"});
  EXPECT_TRUE(tmp.names().empty());
}

}  // namespace
