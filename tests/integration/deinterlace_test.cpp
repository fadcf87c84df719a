// Interlaced video comes out progressive: the frame source deinterlaces it
// before the analysis and the render see it, one frame for every frame;
// progressive video goes through untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame_source.h"
#include "support/clips.h"
#include "support/field_detection.h"
#include "support/media_readback.h"
#include "support/pass_runs.h"
#include "support/test_support.h"

namespace {

// An interlaced clip whose camera moves a few pixels a frame across and down,
// so every frame combs: its two fields show the scene half a frame apart.
// Rendered without deinterlacing, the detector finds no progressive frame in
// its output.
ClipSpec interlaced_clip(const char *field_order) {
  ClipSpec clip_spec = small_clip(24);
  clip_spec.width = 192;
  clip_spec.height = 144;
  clip_spec.field_order = field_order;
  clip_spec.step_dx = 4.0;
  clip_spec.step_dy = 2.0;
  return clip_spec;
}

struct InterlacedCase {
  const char *field_order;
  const char *name;
};

class Deinterlace : public ::testing::TestWithParam<InterlacedCase> {};

TEST_P(Deinterlace, OutputIsProgressiveWithEveryFrame) {
  const InterlacedCase c = GetParam();
  const std::string clip = make_clip(c.name, interlaced_clip(c.field_order));
  // The fixture combs: the detector sees interlaced frames in it.
  FieldCounts in = detect_fields(clip);
  ASSERT_EQ(in.frames, 24);
  EXPECT_GE(in.interlaced_share(), 0.5) << in.top_first << " tff, " << in.bottom_first << " bff";

  TempDir dir;
  ASSERT_EQ(analyze_into(clip, dir.file("t.trf"), dir.file("s.json")).outcome, PassOutcome::Done);
  const std::string out = dir.file(std::string("out_") + c.name);
  StabilizeResult result = stabilize_into(clip, out, dir.file("t.trf"));
  ASSERT_EQ(result.outcome, PassOutcome::Done) << result.error.job;
  EXPECT_EQ(result.frames, 24);

  FieldCounts fields = detect_fields(out);
  EXPECT_EQ(fields.frames, 24);
  EXPECT_GE(fields.progressive_share(), 0.8)
      << fields.progressive << " progressive, " << fields.top_first << " tff, " << fields.bottom_first << " bff, "
      << fields.undetermined << " undetermined";
  EXPECT_EQ(fields.flagged_interlaced, 0);
}

INSTANTIATE_TEST_SUITE_P(FieldOrders, Deinterlace,
                         ::testing::Values(InterlacedCase{"tt", "interlaced_tt.mp4"},
                                           InterlacedCase{"bb", "interlaced_bb.mkv"}),
                         [](const auto &info) { return std::string(info.param.field_order); });

// Notes the frames the work is given.
class FrameList final : public FrameWork {
 public:
  bool take_frame(const AVFrame *frame, std::int64_t timestamp) override {
    timestamps.push_back(timestamp);
    interlaced += frame->interlaced_frame ? 1 : 0;
    return true;
  }
  std::vector<std::int64_t> timestamps;
  int interlaced = 0;
};

std::vector<std::int64_t> read_through_source(const std::string &clip, bool *deinterlaced, int *interlaced) {
  FrameSource source;
  JobError error;
  FrameList work;
  EXPECT_TRUE(source.open(clip.c_str(), JobControl{}, &error)) << error.job;
  EXPECT_TRUE(source.open_decoder(kRenderDecoderTexts, &error)) << error.job;
  EXPECT_EQ(source.read(JobControl{}, work, &error), SourceEnd::Finished) << error.job;
  *deinterlaced = source.deinterlacing();
  *interlaced = work.interlaced;
  return work.timestamps;
}

TEST(Deinterlace, OnlyInterlacedStreamsGoThroughTheFilterAndKeepTheirTimestamps) {
  ClipSpec progressive_spec = interlaced_clip("");
  const std::string progressive = make_clip("progressive_twin.mp4", progressive_spec);
  const std::string interlaced = make_clip("interlaced_tt.mp4", interlaced_clip("tt"));
  bool deinterlaced = true;
  int flagged = -1;
  std::vector<std::int64_t> plain = read_through_source(progressive, &deinterlaced, &flagged);
  EXPECT_FALSE(deinterlaced);
  std::vector<std::int64_t> made = read_through_source(interlaced, &deinterlaced, &flagged);
  EXPECT_TRUE(deinterlaced);
  EXPECT_EQ(flagged, 0) << "frames handed on still flagged interlaced";
  ASSERT_EQ(plain.size(), 24u);
  EXPECT_EQ(made, plain) << "one frame for every frame, each at its own time";
}

}  // namespace
