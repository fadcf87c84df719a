// Transforms that do not belong to the input are refused with a message
// naming the mismatch, never warped along: a settings file of another video,
// an input changed since the analysis the registry remembers, a path with
// steps no camera makes. And the report counts the frames written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/clips.h"
#include "support/json_fields.h"
#include "support/media_readback.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// The job's own error for a transforms path refused row by row. In these cases the process-wide
// text carries the detail.
const std::string kNoTransforms = "no transforms \xE2\x80\x94 run analyze first";

// What one stabilization ended with, gathered by stabilize() below.
struct Ended {
  int state = 0;
  std::string error;  // the job's
  std::string last;   // the process-wide text
  // The result JSON read after the job ended.
  std::string report;
};

// Runs one stabilization to its end and frees it. If the start is refused, the returned Ended
// keeps state 0 and empty strings, and the failed expectation marks the test.
Ended stabilize(const std::string &input, const std::string &output, const std::string &options) {
  Ended e;
  const int id = videostabilizer_stabilize_start(input.c_str(), output.c_str(), options.c_str());
  EXPECT_GE(id, 0) << videostabilizer_last_error();
  if (id < 0) return e;
  while ((e.state = videostabilizer_status(id)) == VIDEOSTABILIZER_RUNNING) usleep(2000);
  e.report = videostabilizer_result(id);
  // The error is taken from the report only when the job did not end DONE.
  if (e.state != VIDEOSTABILIZER_DONE) e.error = json_string(e.report, "error");
  // Read after the job has ended, so it reflects the worker's error, not the start call's.
  e.last = videostabilizer_last_error();
  videostabilizer_free(id);
  return e;
}

// Blocking analysis. Settings may be null. Returns "" when the call fails, with the failure
// already recorded.
std::string analyze(const std::string &input, const char *settings = nullptr) {
  const char *json = nullptr;
  EXPECT_EQ(videostabilizer_analyze(input.c_str(), settings, &json), 1) << videostabilizer_last_error();
  return json ? json : "";
}

std::string clip_of(const char *name, int width, int height, int frames) {
  ClipSpec recipe = small_clip(frames);
  recipe.width = width;
  recipe.height = height;
  // Gives the clip shake 2.
  recipe.shake = 2;
  return make_clip(name, recipe);
}

TEST(TransformsMismatch, ASettingsFileOfAnotherVideoIsRefused) {
  TempDir dir;
  const std::string small = clip_of("mismatch_small.mp4", 160, 120, 8);
  const std::string other = clip_of("mismatch_other.mp4", 192, 144, 8);
  const std::string settings = dir.file("small.json");
  // Writes the 160x120 video's settings to a chosen path, which the stabilization of the 192x144
  // clip then names.
  analyze(small, settings.c_str());
  const std::string out = dir.file("out.mp4");
  const std::string message =
      "settings file " + settings + " is for a 160x120 video, the input is 192x144";
  Ended e = stabilize(other, out, "{\"settings\":\"" + settings + "\"}");
  EXPECT_EQ(e.state, VIDEOSTABILIZER_FAILED);
  EXPECT_EQ(e.error, message);
  EXPECT_EQ(e.last, message);
  // The refused job creates no output file at all.
  EXPECT_FALSE(file_exists(out));
  // Its own video takes it.
  EXPECT_EQ(stabilize(small, out, "{\"settings\":\"" + settings + "\"}").state, VIDEOSTABILIZER_DONE);
}

// How the input at the analysed path changes before its stabilization.
enum class Change { none, replaced, grown, touched };

TEST(TransformsMismatch, AnInputChangedSinceItsAnalysisIsRefused) {
  const std::string first = clip_of("mismatch_first.mp4", 160, 120, 8);
  // Same frame size as first, but nine frames instead of eight, so the replacement differs from
  // the analysed file.
  const std::string second = clip_of("mismatch_second.mp4", 160, 120, 9);
  struct Case {
    const char *name;
    Change change;
    const char *what;  // "": no mismatch
  } cases[] = {
      {"unchanged", Change::none, ""},
      {"another file put in its place", Change::replaced, "another file"},
      {"bytes added", Change::grown, "its size"},
      {"written again at the same size", Change::touched, "its modification time"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.file("in.mp4");
    // Each case copies first into a fresh directory and analyses that copy there.
    write_file(input, read_file(first));
    analyze(input);
    switch (c.change) {
      case Change::none: break;
      case Change::replaced:
        write_file(dir.file("new.mp4"), read_file(second));
        ASSERT_EQ(std::rename(dir.file("new.mp4").c_str(), input.c_str()), 0);
        break;
      // Appends 100 zero bytes, so only the size betrays the change.
      case Change::grown: write_file(input, read_file(first) + std::string(100, '\0')); break;
      case Change::touched: {
        // The access time is left alone and the modification time is set to 1000000000 seconds
        // after the epoch, with the size unchanged.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
        break;
      }
    }
    Ended e = stabilize(input, dir.file("out.mp4"), "");
    // An empty what means no mismatch, so the stabilization must succeed.
    if (c.what[0] == '\0') {
      EXPECT_EQ(e.state, VIDEOSTABILIZER_DONE) << e.error;
      continue;
    }
    // The parenthesis names which check caught the change.
    const std::string message = "input " + input + " changed since it was analyzed (" + c.what + "); analyze it again";
    EXPECT_EQ(e.state, VIDEOSTABILIZER_FAILED);
    EXPECT_EQ(e.error, message);
    EXPECT_EQ(e.last, message);
    EXPECT_FALSE(file_exists(dir.file("out.mp4")));
  }
}

TEST(TransformsMismatch, APathNoCameraMakesIsRefused) {
  TempDir dir;
  // 160x120 clip. The frame's diagonal is sqrt(160² + 120²) = 200 pixels.
  const std::string clip = clip_of("mismatch_path.mp4", 160, 120, 8);  // a diagonal of 200 pixels
  const std::string trf = dir.file("path.trf");
  struct Case {
    const char *name;
    const char *rows;
    std::string error, last;
  } cases[] = {
      {"a value beyond any camera's reach", "F 1 0 0 0\nF 2 1e300 0 0\nF 3 0 0 0\n", kNoTransforms,
       "transforms file " + trf + " has an impossible value in row 2 (no camera path)"},
      {"a value that is not a number", "F 1 0 0 0\nF 2 0 nan 0\n", kNoTransforms,
       "transforms file " + trf + " has an impossible value in row 2 (no camera path)"},
      {"a step beyond the frame's diagonal", "F 1 0 0 0\nF 2 10 0 0\nF 3 160 -200 0\n",
       "transforms file " + trf + " moves the camera 250 px between rows 2 and 3, more than the 160x120 frame's diagonal",
       ""},
      {"a turn beyond a quarter", "F 1 0 0 0\nF 2 0 0 2\n",
       "transforms file " + trf + " turns the camera 2.00 rad between rows 1 and 2, more than a quarter turn", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the header line followed by its own rows over the same file.
    write_file(trf, std::string("VID.STAB 1\n") + c.rows);
    Ended e = stabilize(clip, dir.file("out.mp4"), "{\"transforms\":\"" + trf + "\"}");
    EXPECT_EQ(e.state, VIDEOSTABILIZER_FAILED);
    EXPECT_EQ(e.error, c.error);
    // When a case gives no separate detail, the process-wide text equals the job's error. Worked
    // step case: row 2 is (10, 0) and row 3 is (160, -200), so dx = 150, dy = -200, and the step
    // is sqrt(22500 + 40000) = 250 > 200. Worked turn case: 2.00 rad exceeds a quarter turn of
    // about 1.57 rad.
    EXPECT_EQ(e.last, c.last.empty() ? c.error : c.last);
    EXPECT_FALSE(file_exists(dir.file("out.mp4")));
  }
}

// A path shorter than the video repeats its last row for the rest; the
// report counts every frame of the output, not the rows.
TEST(TransformsMismatch, TheReportCountsTheFramesWritten) {
  TempDir dir;
  // Sixty frames against ten transform rows.
  const std::string clip = clip_of("mismatch_long.mp4", 160, 120, 60);
  const std::string trf = dir.file("ten.trf");
  std::string rows = "VID.STAB 1\n";
  // The second field of each row cycles through 1, 2, 0, so the path is small but not constant.
  for (int i = 1; i <= 10; ++i) rows += "F " + std::to_string(i) + " " + std::to_string(i % 3) + " 0 0\n";
  write_file(trf, rows);
  const std::string out = dir.file("out.mp4");
  Ended e = stabilize(clip, out, "{\"transforms\":\"" + trf + "\"}");
  ASSERT_EQ(e.state, VIDEOSTABILIZER_DONE) << e.last;
  // The report counts all 60 written frames, not the 10 rows. 60 frames over 2.0 s means 30 per
  // second.
  EXPECT_EQ(json_number(e.report, "frames"), 60.0);
  EXPECT_EQ(json_number(e.report, "duration_s"), 2.0);
  EXPECT_EQ(read_video(out).frames, 60);
}

}  // namespace
