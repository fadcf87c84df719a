// vstab stabilize and the user's files: failures say which input failed and
// leave nothing behind, an existing output is replaced only when asked, and
// a plain run leaves no analysis files in the temporary directory.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

// Builds a 20-frame clip with shake 3 under the fixed name "files.mp4". The tests call clip()
// again instead of keeping the path, and the expected messages join clip() to other text, so each
// call must yield the same path.
std::string clip() {
  ClipSpec clip_spec = small_clip(20);
  clip_spec.shake = 3;
  return make_clip("files.mp4", clip_spec);
}

TEST(VstabStabilizeFiles, APlainRunLeavesOnlyItsOutput) {
  TempDir tmp;
  TempDir dir;
  // TMPDIR points at an empty directory of the test's own, so any analysis file the run leaves
  // behind shows up in tmp.names().
  ProgramResult run = vstab({"stabilize", clip(), dir.file("steady.mp4")}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  // rfind(prefix, 0) == 0 holds only when stdout starts with "INPUT -> OUTPUT: 20 frames, "; the
  // rest of the summary line is not checked.
  EXPECT_EQ(run.out.rfind(clip() + " -> " + dir.file("steady.mp4") + ": 20 frames, ", 0), 0u) << run.out;
  EXPECT_TRUE(tmp.names().empty());
  // Exactly one name in dir: no hidden or partial file sits beside the finished output.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"steady.mp4"});
  EXPECT_EQ(read_video(dir.file("steady.mp4")).frames, 20);
}

// One stabilize call that must fail; why labels every expectation, so the failing case can be told
// apart.
struct FailingRun {
  const char *why;
  std::string input;
  std::string output;
};

TEST(VstabStabilizeFiles, AFailedJobNamesItsInputAndLeavesNothing) {
  TempDir dir;
  // The input is missing, the output's parent directory is missing, or the output's parent is the
  // clip itself, a regular file.
  const FailingRun cases[] = {
      {"missing input", dir.file("missing.mp4"), dir.file("out.mp4")},
      {"output in a missing directory", clip(), dir.file("no/such/dir/out.mp4")},
      {"output below a regular file", clip(), clip() + "/out.mp4"},
  };
  for (const FailingRun &c : cases) {
    // A fresh TMPDIR per case keeps one case's leftovers from counting against the next.
    TempDir tmp;
    ProgramResult run = vstab({"stabilize", c.input, c.output}, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 1) << c.why;
    // "vstab: INPUT: " must appear even when the output path is what failed, so the message always
    // names the input.
    EXPECT_NE(run.err.find("vstab: " + c.input + ": "), std::string::npos) << c.why << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.why;
    EXPECT_TRUE(tmp.names().empty()) << c.why;
    EXPECT_TRUE(dir.names().empty()) << c.why;
  }
}

// A disk that fills up is named, with the write that failed, beside the
// job's own message.
TEST(VstabStabilizeFiles, AFullDiskIsNamed) {
  TempDir tmp;
  TempDir disk;
  const std::string input = clip(), output = disk.file("out.mp4");
  // The lambda reports through its return value: 0 when status 1, the exact stderr line and an
  // empty disk all hold; otherwise it prints the status and stderr and returns 1.
  int rc = run_on_small_disk(disk.path(), 4096, [&] {
    ProgramResult run = vstab({"stabilize", input, output, "--quiet"}, {"TMPDIR=" + tmp.path()});
    const std::string expected = "vstab: " + input + ": write trailer failed: No space left on device\n";
    // With --quiet, stderr must be exactly this one line, and the partial output must be gone from
    // the disk.
    if (run.status == 1 && run.err == expected && folder_names(disk.path()).empty()) return 0;
    std::fprintf(stderr, "status %d, stderr:\n%s", run.status, run.err.c_str());
    return 1;
  });
  // kNoSmallDisk means no disk could be mounted, so the test is skipped instead of failed.
  if (rc == kNoSmallDisk) GTEST_SKIP() << "no small disk can be mounted here (no mount privilege); skipping";
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(tmp.names().empty());
}

TEST(VstabStabilizeFiles, AnExistingOutputIsReplacedOnlyWithOverwrite) {
  TempDir tmp;
  TempDir dir;
  std::string out = dir.file("taken.mp4");
  // The user's file is put at the output path first, and its text is compared byte for byte after
  // the refused run.
  write_file(out, "the user's own file");
  ProgramResult refused = vstab({"stabilize", clip(), out}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("vstab: " + clip() + ": " + out + " exists"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(out), "the user's own file");
  EXPECT_TRUE(tmp.names().empty());

  // The same tmp is checked again, so neither the refused run nor the replacing run may leave
  // analysis files.
  ProgramResult replaced = vstab({"stabilize", clip(), out, "--overwrite"}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(read_video(out).frames, 20);
  EXPECT_TRUE(tmp.names().empty());
}

}  // namespace
