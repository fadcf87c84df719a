// vstab probe: the facts of each file, as text or as the library's JSON.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/test_support.h"

namespace {

// 24 frames at the 30 fps the test expects give the "0.800 s" duration checked below. No audio
// codec is set, so the clip has no audio.
std::string silent_clip() { return make_clip("silent.mp4", small_clip(24)); }

// Different size, container and an AAC track, so each fact checked below can only come from one of
// the two files.
std::string clip_with_audio() {
  ClipSpec clip_spec = small_clip(30);
  clip_spec.width = 192;
  clip_spec.height = 144;
  clip_spec.audio_codec = "aac";
  return make_clip("tone.mkv", clip_spec);
}

TEST(VstabProbe, ShowsTheFactsOfEveryFileAsText) {
  ProgramResult run = vstab({"probe", silent_clip(), clip_with_audio()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Splits stdout where the second file's path first appears. Everything before it is the first
  // file's block, which starts with its path on a line of its own.
  std::string silent = run.out.substr(0, run.out.find(clip_with_audio()));
  std::string tone = run.out.substr(run.out.find(clip_with_audio()));
  EXPECT_EQ(silent.rfind(silent_clip() + "\n", 0), 0u) << run.out;
  // Each fact is indented two spaces, and its label is padded so the values line up.
  for (const char *fact : {"  duration  0.800 s\n", "  picture   160x120\n", "  rate      30.000 fps\n",
                           "  codec     h264\n", "  audio     none\n"}) {
    EXPECT_NE(silent.find(fact), std::string::npos) << fact << "\n" << run.out;
  }
  for (const char *fact : {"  picture   192x144\n", "  audio     yes\n"}) {
    EXPECT_NE(tone.find(fact), std::string::npos) << fact << "\n" << run.out;
  }
  // The bit rate and size lines are checked only for their presence, not their values.
  EXPECT_NE(run.out.find("  bit rate  "), std::string::npos);
  EXPECT_NE(run.out.find(" KiB\n"), std::string::npos);
}

TEST(VstabProbe, JsonGivesTheLibrarysReportOneLinePerFile) {
  ProgramResult run = vstab({"probe", "--json", silent_clip(), clip_with_audio()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = lines_of(run.out);
  // One JSON object per file, in argument order. The widths 160 and 192 below tell which line
  // belongs to which file.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  for (const std::string &line : lines) EXPECT_TRUE(json_valid(line)) << line;
  EXPECT_EQ(json_number(lines[0], "width"), 160);
  EXPECT_NE(lines[0].find("\"has_audio\":false"), std::string::npos);
  EXPECT_EQ(json_number(lines[1], "width"), 192);
  EXPECT_NE(lines[1].find("\"has_audio\":true"), std::string::npos);
}

// A file that cannot be probed keeps its line, as an object in the form of
// the library's failure reports, so the lines still match the files.
TEST(VstabProbe, JsonGivesAFailedFileAFailureObjectInItsPlace) {
  TempDir dir;
  const std::string missing = dir.file("missing.mp4");
  // The double quotes in this name must be escaped for the failure line to stay valid JSON.
  const std::string broken = dir.file("say \"hi\".mp4");
  write_file(broken, "not a video");
  ProgramResult run = vstab({"probe", "--json", silent_clip(), missing, broken, clip_with_audio()});
  // Two files fail, so the status is 1, but all four lines are still written.
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  for (const std::string &line : lines) EXPECT_TRUE(json_valid(line)) << line;
  EXPECT_EQ(json_number(lines[0], "width"), 160);
  EXPECT_EQ(json_number(lines[3], "width"), 192);
  // Indices 1 and 2 are the positions of missing and broken among the arguments.
  for (const std::size_t failed : {1u, 2u}) {
    // The object must start with "ok":false followed by the error string, in that order.
    EXPECT_EQ(lines[failed].rfind("{\"ok\":false,\"error\":\"", 0), 0u) << lines[failed];
    // The same text the message on stderr gives.
    const std::string error = json_string(lines[failed], "error");
    // A nonempty error keeps the stderr match below from passing on a bare "vstab: FILE: " prefix.
    EXPECT_FALSE(error.empty());
    const std::string file = failed == 1 ? missing : broken;
    EXPECT_NE(run.err.find("vstab: " + file + ": " + error + "\n"), std::string::npos) << run.err;
  }
}

// The failing file comes first, so stderr starts with its message, and the good file after it is
// still probed and printed.
TEST(VstabProbe, AMissingFileFailsWithItsNameAndTheOthersAreStillShown) {
  TempDir dir;
  std::string missing = dir.file("missing.mp4");
  ProgramResult run = vstab({"probe", missing, silent_clip()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("vstab: " + missing + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.out.find("  picture   160x120\n"), std::string::npos) << run.out;
}

}  // namespace
