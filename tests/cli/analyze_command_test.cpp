// vstab analyze: grades the shake and keeps the files it wrote, which a
// later stabilization takes with --transforms or --settings and leaves alone.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/json_fields.h"
#include "support/test_support.h"

namespace {

// Each test calls this again rather than keeping a path; the 30 frames asked for here are the
// count the JSON test expects under "frames".
std::string shaky_clip() {
  ClipSpec clip_spec = small_clip(30);
  clip_spec.shake = 4;
  return make_clip("analyze_shaky.mp4", clip_spec);
}

TEST(VstabAnalyze, PrintsTheGradeAndKeepsTheFilesItWrote) {
  TempDir tmp;
  // TMPDIR points at a fresh, empty TempDir, so the analysis's temporary numbering starts there
  // and its files get the names vsb_1.trf and vsb_1_settings.json checked below.
  ProgramResult run = vstab({"analyze", shaky_clip()}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind(shaky_clip() + ": shakiness ", 0), 0u) << run.out;
  // Only the fixed pieces of the report line are searched for, not the measured numbers between
  // them.
  for (const char *part : {", suggested --mode ", " --strength ", ", largest shift ", " px, 30 frames\n"}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("  transforms  " + tmp.file("vsb_1.trf") + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  settings    " + tmp.file("vsb_1_settings.json") + "\n"), std::string::npos);
  // An exact listing shows the analysis kept both files and left nothing else in the temporary
  // directory.
  EXPECT_EQ(tmp.names(), (std::vector<std::string>{"vsb_1.trf", "vsb_1_settings.json"}));
}

TEST(VstabAnalyze, JsonIsTheLibrarysReport) {
  TempDir tmp;
  ProgramResult run = vstab({"analyze", "--json", "--quiet", shaky_clip()}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  // With --quiet the whole of stdout is the single JSON line, and stderr stays empty.
  ASSERT_EQ(lines_of(run.out).size(), 1u) << run.out;
  EXPECT_TRUE(json_valid(run.out));
  EXPECT_EQ(json_number(run.out, "frames"), 30);
  EXPECT_EQ(json_string(run.out, "transforms_path"), tmp.file("vsb_1.trf"));
  EXPECT_EQ(run.err, "");
}

// What the analysis wrote serves later runs, which read it and leave it as
// it is: the files belong to the user now.
TEST(VstabAnalyze, ItsFilesServeLaterStabilizationsAndStay) {
  TempDir tmp;
  TempDir dir;
  std::string settings = dir.file("shaky settings.json");
  // The settings path has a space in it and is passed as one argument.
  ProgramResult analysis = vstab({"analyze", "--json", shaky_clip(), "--settings", settings},
                                 {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(analysis.status, 0) << analysis.err;
  EXPECT_EQ(json_string(analysis.out, "settings_path"), settings);
  std::string transforms = json_string(analysis.out, "transforms_path");
  std::string settings_bytes = read_file(settings);
  std::string transforms_bytes = read_file(transforms);

  struct Case {
    const char *option;
    std::string path;
  };
  // Each stabilization gets its own job_tmp as TMPDIR, so an empty listing afterwards shows that
  // taking the earlier files wrote no temporary file of its own.
  for (const Case &c : {Case{"--settings", settings}, Case{"--transforms", transforms}}) {
    TempDir job_tmp;
    // The option goes into the output name, for example "out--settings.mp4", so the two runs never
    // share an output.
    std::string out = dir.file(std::string("out") + c.option + ".mp4");
    ProgramResult run =
        vstab({"stabilize", shaky_clip(), out, "--mode", "smooth", c.option, c.path}, {"TMPDIR=" + job_tmp.path()});
    EXPECT_EQ(run.status, 0) << c.option << "\n" << run.err;
    EXPECT_TRUE(file_exists(out)) << c.option;
    // No analysis ran, so the smooth mode's strength is the default one.
    EXPECT_NE(run.out.find(", strength 5, "), std::string::npos) << run.out;
    EXPECT_TRUE(job_tmp.names().empty()) << c.option;
  }
  // Byte-for-byte equality shows neither stabilization rewrote the files it read.
  EXPECT_EQ(read_file(settings), settings_bytes);
  EXPECT_EQ(read_file(transforms), transforms_bytes);
}

// A file at the settings path is the user's: the analysis refuses it before
// measuring anything, unless --overwrite says to replace it.
TEST(VstabAnalyze, AFileAtTheSettingsPathIsReplacedOnlyWhenAsked) {
  TempDir tmp;
  TempDir dir;
  const std::string settings = dir.file("kept.json");
  write_file(settings, "the user's notes\n");
  // Status 1 with an empty tmp listing shows the refusal came before any transforms file was
  // written.
  ProgramResult refused = vstab({"analyze", "--quiet", shaky_clip(), "--settings", settings}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vstab: " + shaky_clip() + ": " + settings + " exists (--overwrite replaces it)\n");
  EXPECT_EQ(read_file(settings), "the user's notes\n");
  EXPECT_TRUE(tmp.names().empty());

  ProgramResult replaced =
      vstab({"analyze", "--json", shaky_clip(), "--settings", settings, "--overwrite"}, {"TMPDIR=" + tmp.path()});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(json_string(replaced.out, "settings_path"), settings);
  EXPECT_NE(read_file(settings), "the user's notes\n");

  // --overwrite without --settings ends with status 2, not the refusal's 1.
  ProgramResult lone = vstab({"analyze", shaky_clip(), "--overwrite"}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(lone.status, 2) << lone.err;
}

TEST(VstabAnalyze, AMissingInputFailsAndLeavesNoFiles) {
  TempDir tmp;
  // This path is never created. The job runs in a separate job_tmp so that its own listing can be
  // checked for leftovers.
  std::string missing = tmp.file("none") + ".mp4";
  TempDir job_tmp;
  ProgramResult run = vstab({"analyze", missing}, {"TMPDIR=" + job_tmp.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("vstab: " + missing + ": "), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(job_tmp.names().empty());
}

}  // namespace
