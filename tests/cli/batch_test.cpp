// vstab stabilize INPUT... -o DIR: one output per input named after it, a
// bad input fails alone, and names that would collide stop the batch before
// it starts.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

// Builds a 12-frame clip shaken by 3 pixels under the given name. The tests call it more than once
// for the same name and compare the paths it returns, so they depend on one name always giving the
// same path.
std::string clip(const std::string &name) {
  ClipSpec clip_spec = small_clip(12);
  clip_spec.shake = 3;
  return make_clip(name, clip_spec);
}

// Four inputs in one batch: two good clips in different containers, one file that is not a video,
// and a real clip under an extension the library does not write.
TEST(VstabBatch, EachInputGetsItsOwnOutputAndABadOneFailsAlone) {
  TempDir inputs;
  TempDir out;
  TempDir tmp;
  std::string broken = inputs.file("broken.mp4");
  // Text bytes in an .mp4 name, so this input fails once the job starts, not when the command line
  // is checked, and the batch goes on past it.
  write_file(broken, "not a video");
  // A container the library does not write under that name: the output is MP4.
  std::string odd = inputs.file("camera.dat");
  // Same bytes as batch_a.mp4, so the only difference is the .dat extension, which the test
  // expects to become .mp4 in the output name.
  write_file(odd, read_file(clip("batch_a.mp4")));

  // With --json each input gets one result line, in command-line order, so lines[k] belongs to the
  // k-th input. --quiet keeps progress off stderr, and the one failure makes the exit status 1.
  ProgramResult run = vstab({"stabilize", clip("batch_a.mp4"), broken, clip("batch_b.mkv"), odd, "-o", out.path(),
                             "--json", "--quiet"},
                            {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vstab: " + broken + ": "), std::string::npos) << run.err;
  std::vector<std::string> lines = lines_of(run.out);
  // ASSERT, not EXPECT, because the checks below index lines[0] to lines[3].
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(json_string(lines[0], "output"), out.file("batch_a_stabilized.mp4"));
  EXPECT_NE(lines[1].find("\"ok\":false"), std::string::npos) << lines[1];
  EXPECT_TRUE(json_valid(lines[1])) << lines[1];
  EXPECT_EQ(json_string(lines[2], "output"), out.file("batch_b_stabilized.mkv"));
  EXPECT_EQ(json_string(lines[3], "output"), out.file("camera_stabilized.mp4"));
  // Exactly three entries: the failed input left no output and no partial file in the folder.
  EXPECT_EQ(out.names(), (std::vector<std::string>{"batch_a_stabilized.mp4", "batch_b_stabilized.mkv",
                                                   "camera_stabilized.mp4"}));
  // Each output must have all 12 frames of its source clip.
  for (const std::string &name : out.names()) EXPECT_EQ(read_video(out.file(name)).frames, 12) << name;
  // Analysis files under TMPDIR are removed even though one input failed.
  EXPECT_TRUE(tmp.names().empty());
}

// Without --json each result is a text line. -o comes before the inputs here, so its position
// among the arguments does not matter.
TEST(VstabBatch, AllGoodInputsGiveStatusZeroAndOneResultLineEach) {
  TempDir out;
  TempDir tmp;
  ProgramResult run = vstab({"stabilize", "-o", out.path(), clip("batch_a.mp4"), clip("batch_b.mkv")},
                            {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // rfind(prefix, 0) == 0 checks that the line starts with "INPUT -> OUTPUT: ".
  EXPECT_EQ(lines[0].rfind(clip("batch_a.mp4") + " -> " + out.file("batch_a_stabilized.mp4") + ": ", 0), 0u);
  EXPECT_EQ(lines[1].rfind(clip("batch_b.mkv") + " -> " + out.file("batch_b_stabilized.mkv") + ": ", 0), 0u);
}

TEST(VstabBatch, InputsThatWouldWriteTheSameNameAreRefusedBeforeAnythingStarts) {
  TempDir first;
  TempDir second;
  TempDir out;
  TempDir tmp;
  // Two inputs with the same base name in different folders. Both map to take_stabilized.mp4 in
  // the output folder.
  write_file(first.file("take.mp4"), read_file(clip("batch_a.mp4")));
  write_file(second.file("take.mp4"), read_file(clip("batch_a.mp4")));
  // batch_b.mkv comes first and collides with nothing, yet the test expects it not to be written
  // either: out stays empty.
  ProgramResult run = vstab({"stabilize", clip("batch_b.mkv"), first.file("take.mp4"), second.file("take.mp4"),
                             "-o", out.path()},
                            {"TMPDIR=" + tmp.path()});
  // Status 2 together with the usage text marks a command-line error, unlike the status 1 a failed
  // job gives.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(first.file("take.mp4") + " and " + second.file("take.mp4") + " would both write " +
                         out.file("take_stabilized.mp4")),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("usage: vstab stabilize"), std::string::npos) << run.err;
  EXPECT_TRUE(out.names().empty());
  EXPECT_TRUE(tmp.names().empty());
}

// --format names every output after its container, whatever the input's
// extension: two inputs that differ only there would then write one name.
TEST(VstabBatch, FormatNamesEveryOutputAfterItsContainer) {
  TempDir inputs;
  TempDir out;
  TempDir tmp;
  // batch_a.mkv differs from batch_a.mp4 only in its extension. Under --format MKV both would be
  // named batch_a_stabilized.mkv.
  write_file(inputs.file("batch_a.mkv"), read_file(clip("batch_b.mkv")));
  ProgramResult run = vstab({"stabilize", clip("batch_a.mp4"), inputs.file("batch_a.mkv"), "-o", out.path(),
                             "--format", "MKV"},
                            {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(" would both write " + out.file("batch_a_stabilized.mkv")), std::string::npos) << run.err;
  EXPECT_TRUE(out.names().empty());
  EXPECT_TRUE(tmp.names().empty());
}

// A nonexistent -o folder is a run failure (status 1), and the message names the folder. out stays
// empty, so vstab does not create "missing".
TEST(VstabBatch, AMissingOutputDirectoryFails) {
  TempDir out;
  ProgramResult run = vstab({"stabilize", clip("batch_a.mp4"), "-o", out.file("missing")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vstab: " + out.file("missing") + ": "), std::string::npos) << run.err;
  EXPECT_TRUE(out.names().empty());
}

}  // namespace
