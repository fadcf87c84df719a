// The quality table's second truth: where each decoded picture's content
// lies, measured against a lossless twin. Lossless clips of known camera
// paths stand for the decoded clip and its twin, so the displacement found
// is known exactly: the poses it gives must be the other clip's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clipgen/camera_path.h"
#include "quality/decoded_content.h"
#include "support/clips.h"
#include "support/test_support.h"

namespace {

constexpr double kPi = 3.141592653589793;

ClipSpec moving_clip(double dx, double dy, double angle, int frames = 6) {
  ClipSpec settings = small_clip(frames);
  settings.step_dx = dx;
  settings.step_dy = dy;
  settings.step_angle = angle;
  return settings;
}

TEST(DecodedContent, PosesOfThePicturesAreWhereTheirContentIs) {
  // The twin of one path and the "decoded" clip of another: the twin's
  // poses moved by each picture's displacement must land on the clip's own
  // poses. A sign, an axis or a turn of the displacement taken the wrong
  // way misses them by up to twice the difference of the paths (a picture
  // 1.75 px or 0.6 degrees apart at the end); the twin that turns 0.1 rad
  // by its end tells a displacement added in the twin's picture from one
  // turned into the scene.
  struct Case {
    const char *what;
    ClipSpec twin, clip;
    double shift_px, angle_deg;  // tolerances
  };
  const Case cases[] = {
      {"a picture against itself", moving_clip(0.2, 0.1, 0.0), moving_clip(0.2, 0.1, 0.0), 1e-4, 1e-4},
      {"moved below a pixel", moving_clip(0.0, 0.0, 0.0), moving_clip(0.35, -0.2, 0.0), 0.03, 0.01},
      {"turned", moving_clip(0.0, 0.0, 0.0), moving_clip(0.0, 0.0, 0.002), 0.03, 0.01},
      {"moved while the camera turns", moving_clip(0.0, 0.0, 0.02), moving_clip(0.3, 0.25, 0.021), 0.03, 0.01},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_TRUE(make_lossless_twin(c.twin, dir.file("twin.mkv"), &error)) << error;
    ASSERT_TRUE(make_lossless_twin(c.clip, dir.file("clip.mkv"), &error)) << error;
    std::vector<PictureDisplacement> moved;
    ASSERT_TRUE(measure_displacements(dir.file("clip.mkv"), dir.file("twin.mkv"), &moved, &error)) << error;
    const std::vector<CameraPose> expected = camera_path(c.clip);
    ASSERT_EQ(moved.size(), expected.size());
    const std::vector<CameraPose> poses = decoded_poses(camera_path(c.twin), moved);
    for (std::size_t k = 0; k < poses.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      EXPECT_TRUE(moved[k].measured);
      EXPECT_NEAR(poses[k].x, expected[k].x, c.shift_px);
      EXPECT_NEAR(poses[k].y, expected[k].y, c.shift_px);
      EXPECT_NEAR(poses[k].angle * 180.0 / kPi, expected[k].angle * 180.0 / kPi, c.angle_deg);
    }
  }
}

TEST(DecodedContent, RefusesATwinOfOtherFrames) {
  // Pictures compared one for one: a twin of another length would pair each
  // picture with another frame's.
  TempDir dir;
  std::string error;
  ASSERT_TRUE(make_lossless_twin(moving_clip(0.0, 0.0, 0.0, 6), dir.file("clip.mkv"), &error)) << error;
  ASSERT_TRUE(make_lossless_twin(moving_clip(0.0, 0.0, 0.0, 5), dir.file("twin.mkv"), &error)) << error;
  std::vector<PictureDisplacement> moved;
  EXPECT_FALSE(measure_displacements(dir.file("clip.mkv"), dir.file("twin.mkv"), &moved, &error));
  EXPECT_NE(error.find("(5 frames of 160x120) does not match the clip"), std::string::npos) << error;
  EXPECT_FALSE(measure_displacements(dir.file("clip.mkv"), dir.file("missing.mkv"), &moved, &error));
  EXPECT_NE(error.find("missing.mkv"), std::string::npos) << error;
}

}  // namespace
