// sharpen_rows16, the sharpening of planes of 16-bit samples. Held to the
// byte sharpening: on 8-bit values at depth 8 every version gives exactly the
// C byte sharpening's samples. Then the clamp at each depth, each version run
// both over all rows at once (into an output with guard samples around every
// row) and through the row executor (pipeline/threaded_kernels.h); the
// single-precision boost of the vector versions against the double one for
// every Laplacian; every vector version against the C one bit for bit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>

#include "dsp/sample_depth.h"
#include "dsp/sharpen_pixel.h"
#include "guarded_picture.h"
#include "kernel_versions.h"
#include "pipeline/threaded_kernels.h"

namespace {

// The version's rows over the whole plane on this thread into an output
// with guard samples around every row (1 to 7, so the rows start at every
// alignment), then copied back. Returns where the version wrote outside its
// output rows ("" when it did not).
std::string sharpen16_whole(const DspContext &dsp, GuardedPlane16 &p, int depth) {
  GuardedPlane16 out(p.width(), p.height(), 1 + p.width() % 7);
  dsp.sharpen_rows16({as_const(p.view()), out.view(), depth_max_sample(depth)}, 0, p.height());
  sharpen_copy_back(p.view(), as_const(out.view()), 0, p.height());
  return out.broken_guard();
}

// The version's rows both ways; the row executor must give the same samples.
void run_version(const DspContext &dsp, GuardedPlane16 &p, int depth) {
  GuardedPlane16 split = p;
  ASSERT_EQ(sharpen16_whole(dsp, p, depth), "") << "output guard";
  sharpen_frame16(dsp, split.view(), depth);
  ASSERT_EQ(split.first_difference(p), "") << "through the row executor";
  ASSERT_EQ(split.broken_guard(), "") << "through the row executor";
}

const DspContext &c_version() {
  static const DspContext dsp = versions_of("sharpen_rows16").front().dsp;
  return dsp;
}

GuardedPlane16 widened(const GuardedPlane &p, int pad) {
  GuardedPlane16 wide(p.width(), p.height(), pad);
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) wide.at(x, y) = p.at(x, y);
  return wide;
}

class SharpenRows16 : public ::testing::TestWithParam<KernelVersion> {
 protected:
  void run(GuardedPlane16 &p, int depth) const { run_version(GetParam().dsp, p, depth); }
};

// Random 8-bit values, black-and-white noise that drives both clamps, and
// planes from one sample up to wider than any vector loop.
TEST_P(SharpenRows16, GivesTheByteSharpeningsSamplesAtDepthEight) {
  std::mt19937 rng(76);
  for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{9, 2}, std::pair{17, 5}, std::pair{33, 4},
                             std::pair{100, 9}, std::pair{333, 257}})
    for (int kind = 0; kind < 2; ++kind) {
      GuardedPlane bytes(w, h, 0);
      std::uniform_int_distribution<int> any(0, 255), bit(0, 1);
      bytes.fill_with([&] { return kind == 0 ? any(rng) : 255 * bit(rng); });
      GuardedPlane16 got = widened(bytes, 3);
      run(got, 8);
      GuardedPlane out(w, h, 0);
      versions_of("sharpen_rows").front().dsp.sharpen_rows({as_const(bytes.view()), out.view()}, 0, h);
      ASSERT_EQ(got.first_difference(widened(out, 0)), "") << GetParam().name << " " << w << "x" << h;
    }
}

// A centre value among eight neighbours (one of them odd), on a wide plane
// so that vector loops see it too: results clamp at the depth's maximum.
TEST_P(SharpenRows16, ClampsAtTheDepth) {
  struct Case {
    int depth, centre, around, odd_value, expected;
    const char *what;
  };
  const Case cases[] = {
      {10, 1000, 1000, 1000, 1000, "flat"},
      {10, 1000, 500, 500, 1023, "L 4000: clamped at 1023"},
      {10, 600, 600, 800, 481, "L -200: d trunc(-119.5) = -119"},
      {10, 100, 101, 101, 96, "L -8: d trunc(-4.3) = -4"},
      {10, 10, 1000, 1000, 0, "L -7920: clamped at 0"},
      {10, 2000, 2000, 2000, 1023, "flat above the depth: clamped"},
      {12, 4000, 3990, 3990, 4048, "L 80: d 48"},
      {12, 4090, 4000, 4000, 4095, "L 720: clamped at 4095"},
      {16, 60000, 50000, 50000, 65535, "L 80000: clamped at 65535"},
      {16, 65535, 65535, 0, 65535, "L 65535: clamped at 65535"},
      {16, 100, 65535, 65535, 0, "L -523480: clamped at 0"},
  };
  for (const Case &c : cases) {
    for (const int cx : {1, 20, 37}) {  // scalar edge, inside a vector, another lane
      GuardedPlane16 p(40, 5, 3);
      p.fill(static_cast<std::uint16_t>(c.around));
      p.at(cx, 2) = static_cast<std::uint16_t>(c.centre);
      p.at(cx + 1, 1) = static_cast<std::uint16_t>(c.odd_value);
      run(p, c.depth);
      EXPECT_EQ(p.at(cx, 2), c.expected) << c.what << " at column " << cx;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, SharpenRows16, ::testing::ValuesIn(versions_of("sharpen_rows16")),
                         VersionName());

// The vector versions boost the Laplacian in single precision: the same
// result as the double one for every Laplacian of 16-bit samples.
TEST(SharpenBoost, SinglePrecisionEqualsDoubleForEveryLaplacian) {
  for (int lap = -8 * 65535; lap <= 8 * 65535; ++lap)
    ASSERT_EQ(sharpen_boost_single(lap), sharpen_boost(lap)) << "L " << lap;
}

class SharpenRows16Vector : public SharpenRows16 {};

// Random planes at depths 9 to 16, including widths that are not a multiple
// of any vector width, single rows and columns, noise between black and the
// depth's maximum that drives the clamps, and values beyond the depth (any
// 16-bit value).
TEST_P(SharpenRows16Vector, MatchTheCVersionBitForBit) {
  std::mt19937 rng(77);
  const int widths[] = {1, 2, 3, 7, 8, 9, 10, 15, 16, 17, 18, 19, 31, 33, 34, 63, 100, 1921};
  const int heights[] = {1, 2, 3, 9};
  const int depths[] = {9, 10, 12, 16};
  for (const int w : widths)
    for (const int h : heights)
      for (int kind = 0; kind < 4; ++kind) {
        const int depth = depths[(w + h + kind) % 4];
        const int max = depth_max_sample(depth);
        GuardedPlane16 src(w, h, (w + h + kind) % 5);
        std::uniform_int_distribution<int> any(0, max), bit(0, 1), near(max / 2 - 10, max / 2 + 10),
            beyond(0, 65535);
        src.fill_with([&] {
          return kind == 0 ? any(rng) : kind == 1 ? max * bit(rng) : kind == 2 ? near(rng) : beyond(rng);
        });
        GuardedPlane16 want = src;
        ASSERT_EQ(sharpen16_whole(c_version(), want, depth), "") << "sharpen_rows16 c output guard";
        GuardedPlane16 got = src;
        run(got, depth);
        ASSERT_EQ(got.first_difference(want), "")
            << "sharpen_rows16 " << GetParam().name << " " << w << "x" << h << " kind " << kind << " depth "
            << depth;
        ASSERT_EQ(got.broken_guard(), "") << "sharpen_rows16 " << GetParam().name;
      }
}

// Pictures large enough for the row executor to split their rows.
TEST_P(SharpenRows16Vector, MatchTheCVersionOnLargePlanes) {
  std::mt19937 rng(78);
  for (const auto &[w, h, pad, depth] : {std::tuple{320, 240, 0, 10}, std::tuple{333, 257, 9, 16}}) {
    GuardedPlane16 src(w, h, pad);
    std::uniform_int_distribution<int> any(0, depth_max_sample(depth));
    src.fill_with([&] { return any(rng); });
    GuardedPlane16 want = src;
    ASSERT_EQ(sharpen16_whole(c_version(), want, depth), "") << "sharpen_rows16 c output guard";
    GuardedPlane16 got = src;
    run(got, depth);
    ASSERT_EQ(got.first_difference(want), "") << "sharpen_rows16 " << GetParam().name << " " << w << "x" << h;
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SharpenRows16Vector);
INSTANTIATE_TEST_SUITE_P(Versions, SharpenRows16Vector, ::testing::ValuesIn(vector_versions_of("sharpen_rows16")),
                         VersionName());

}  // namespace

// The luma plane of a 1920 x 1080 frame of 10-bit samples into its scratch
// picture, whose rows have guard samples around them as in the check (32 on
// each side, so the rows keep the alignment of a packed 1920-wide picture's).
void bench_sharpen_rows16(const DspContext &dsp) {
  static const GuardedPlane16 src = [] {
    GuardedPlane16 p(1920, 1080, 0);
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> any(0, 1023);
    p.fill_with([&] { return any(rng); });
    return p;
  }();
  static GuardedPlane16 out(1920, 1080, 32);
  dsp.sharpen_rows16({src.view(), out.view(), 1023}, 0, 1080);
}
