// What vstab says when something is wrong: the cause, in words a user can act
// on, and never a suggestion that cannot help.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

// One failing invocation. name labels the case in SCOPED_TRACE, and message must equal stderr's
// last line exactly.
struct MessageCase {
  const char *name;
  std::vector<std::string> args;
  std::string message;  // the whole of stderr's last line
};

// Runs each case with its own TMPDIR and expects status 1, nothing on stdout, and no leftovers in
// TMPDIR. Only the last stderr line is compared, so earlier lines such as progress may come before
// it.
void expect_failures(const std::vector<MessageCase> &cases) {
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ProgramResult run = vstab(c.args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = lines_of(run.err);
    // Guards lines.back(), which would be undefined on an empty vector.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(tmp.names().empty());
  }
}

// A transforms file that cannot serve is named with why, not only "no
// transforms".
TEST(VstabMessages, ABadTransformsFileIsNamedWithWhatIsWrong) {
  const std::string clip = small_shaky_clip("messages.mp4", 20);
  TempDir dir;
  const std::string garbage = dir.file("garbage.trf");
  // Text with no transform lines, so the parsed file has fewer than two frames and gets the "has <
  // 2 frames" message rather than "cannot read".
  write_file(garbage, "not a camera path\n");
  const std::string out = dir.file("out.mp4");
  // Every message starts with the input clip's path, even when the fault is in the transforms
  // file. A device and a directory each give "not a regular file", while a missing path gives
  // "cannot read".
  expect_failures({
      {"a device", {"stabilize", clip, out, "--transforms", "/dev/null"},
       "vstab: " + clip + ": transforms file /dev/null is not a regular file"},
      {"a directory", {"stabilize", clip, out, "--transforms", dir.path()},
       "vstab: " + clip + ": transforms file " + dir.path() + " is not a regular file"},
      {"a missing file", {"stabilize", clip, out, "--transforms", dir.file("missing.trf")},
       "vstab: " + clip + ": cannot read transforms " + dir.file("missing.trf") + " (run analyze first)"},
      {"garbage", {"stabilize", clip, out, "--transforms", garbage},
       "vstab: " + clip + ": transforms file " + garbage + " has < 2 frames (run analyze first)"},
  });
}

TEST(VstabMessages, WhatIsWrongWithTheOutputIsSaidBeforeAnyWork) {
  const std::string clip = small_shaky_clip("messages.mp4", 20);
  TempDir dir;
  // The last path component is 256 'n' characters plus ".mp4", 260 bytes, so the check is on the
  // component's length, not the whole path's.
  const std::string too_long = dir.file(std::string(256, 'n') + ".mp4");
  const std::string copy = dir.file("copy.mp4");
  write_file(copy, read_file(clip));
  expect_failures({
      {"a name longer than the file system allows", {"stabilize", clip, too_long},
       "vstab: " + clip + ": output file name too long: " + too_long},
      {"the input itself", {"stabilize", copy, copy}, "vstab: " + copy + ": the output " + copy + " is the input"},
      {"the input itself, with --overwrite", {"stabilize", copy, copy, "--overwrite"},
       "vstab: " + copy + ": the output " + copy + " is the input"},
      {"a directory", {"stabilize", clip, dir.path() + "/"},
       "vstab: " + clip + ": " + dir.path() + "/ names a directory: name the output file, or give -o DIR for a batch"},
      {"a directory without its slash", {"stabilize", clip, dir.path(), "--overwrite"},
       "vstab: " + clip + ": " + dir.path() + " names a directory: name the output file, or give -o DIR for a batch"},
  });
  EXPECT_EQ(read_file(copy), read_file(clip));
}

TEST(VstabMessages, AOneFrameVideoIsExplained) {
  TempDir dir;
  // A one-frame clip decodes, but it gives a job nothing to stabilize.
  const std::string clip = make_clip("one_frame.mp4", small_clip(1));
  expect_failures({
      {"one frame", {"stabilize", clip, dir.file("out.mp4")},
       "vstab: " + clip + ": no frames decoded (stabilizing needs two frames or more: a single frame has no "
                          "motion to remove)"},
  });
}

// Paths are bytes: names that are not UTF-8 reach the library and come back
// as the terminal gave them.
TEST(VstabMessages, PathsThatAreNotUtf8TravelWhole) {
  const std::string clip = small_shaky_clip("messages.mp4", 20);
  TempDir tmp;
  TempDir dir;
  // The analysis's JSON names the transforms file it wrote. The test copies it below, under a name
  // that is not UTF-8.
  ProgramResult analysis = vstab({"analyze", clip, "--json"}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(analysis.status, 0) << analysis.err;
  // "\xE9" on its own, and "\xFF\xFE" below, are byte sequences that are not valid UTF-8, so the
  // paths test that names pass through as raw bytes.
  const std::string transforms = dir.file("caf\xE9.trf");
  write_file(transforms, read_file(json_string(analysis.out, "transforms_path")));
  const std::string out = dir.file("steady \xFF\xFE.mp4");
  ProgramResult run = vstab({"stabilize", clip, out, "--transforms", transforms});
  ASSERT_EQ(run.status, 0) << run.err;
  // The result line must repeat both paths byte for byte, followed by the 20-frame count.
  EXPECT_EQ(run.out.rfind(clip + " -> " + out + ": 20 frames, ", 0), 0u) << run.out;
  EXPECT_EQ(read_video(out).frames, 20);
}

}  // namespace
