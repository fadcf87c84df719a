// sharpen_rows: the Laplacian boost on known neighbourhoods, the edges, the
// row padding, each version run both over all rows at once (into an output
// with guard bytes around every row) and through the row executor
// (pipeline/threaded_kernels.h); then every vector version against the C
// one bit for bit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "guarded_picture.h"
#include "kernel_versions.h"
#include "pipeline/threaded_kernels.h"

namespace {

// A w x h plane with `pad` guard bytes on both sides of each row, filled with value.
struct Plane : GuardedPlane {
  Plane(int width, int height, int pad, std::uint8_t value) : GuardedPlane(width, height, pad) { fill(value); }
};

// Guard bytes on each side of an output row: at least one, so a row that
// overruns its end (or starts early) breaks a guard instead of landing,
// unseen, in the next row; varied with the width so the rows start at
// every alignment.
int output_pad(int width) { return 1 + width % 7; }

// The version's rows over the whole plane on this thread into an output
// with guard bytes around every row, then copied back. Returns where the
// version wrote outside its output rows ("" when it did not).
std::string sharpen_rows_whole(const DspContext &dsp, Plane &p) {
  GuardedPlane out(p.width(), p.height(), output_pad(p.width()));
  dsp.sharpen_rows({as_const(p.view()), out.view()}, 0, p.height());
  sharpen_copy_back(p.view(), as_const(out.view()), 0, p.height());
  return out.broken_guard();
}

// The version's rows both ways; the row executor must give the same bytes.
void run_version(const DspContext &dsp, Plane &p) {
  Plane split = p;
  ASSERT_EQ(sharpen_rows_whole(dsp, p), "") << "output guard";
  sharpen_frame(dsp, split.view());
  ASSERT_EQ(split.first_difference(p), "") << "through the row executor";
  ASSERT_EQ(split.broken_guard(), "") << "through the row executor";
}

const DspContext &c_version() {
  static const DspContext dsp = versions_of("sharpen_rows").front().dsp;
  return dsp;
}

class SharpenRows : public ::testing::TestWithParam<KernelVersion> {
 protected:
  void run(Plane &p) const { run_version(GetParam().dsp, p); }
};
// A centre value among eight neighbours, on a wide plane so that vector
// loops see it too: (centre, neighbour, odd neighbour count, expected).
TEST_P(SharpenRows, LaplacianBoost) {
  struct Case {
    int centre, around, odd, odd_value, expected;
    const char *what;
  };
  const Case cases[] = {
      {100, 100, 0, 0, 100, "flat: L 0, d trunc(0.5) = 0"},
      {200, 100, 0, 0, 255, "L 800: d 480, clamped"},
      {100, 100, 1, 200, 41, "L -100: d trunc(-59.5) = -59"},
      {100, 101, 0, 0, 96, "L -8: d trunc(-4.3) = -4"},
      {100, 99, 0, 0, 105, "L 8: d trunc(5.3) = 5"},
      {10, 250, 0, 0, 0, "L -1920: clamped at 0"},
  };
  for (const Case &c : cases) {
    for (const int cx : {1, 20, 37}) {  // scalar edge, inside a vector, another lane
      Plane p(40, 5, 3, static_cast<std::uint8_t>(c.around));
      p.at(cx, 2) = static_cast<std::uint8_t>(c.centre);
      if (c.odd) p.at(cx + 1, 1) = static_cast<std::uint8_t>(c.odd_value);
      run(p);
      EXPECT_EQ(p.at(cx, 2), c.expected) << c.what << " at column " << cx;
    }
  }
}

TEST_P(SharpenRows, CornerRepeatsEdgeSamples) {
  // At (0, 0) the neighbours are the corner three times, (1, 0) and (0, 1)
  // twice each and (1, 1) once: L = 8*100 - (3*100 + 2*90 + 2*80 + 70) = 90.
  Plane p(32, 4, 0, 50);
  p.at(0, 0) = 100;
  p.at(1, 0) = 90;
  p.at(0, 1) = 80;
  p.at(1, 1) = 70;
  run(p);
  EXPECT_EQ(p.at(0, 0), 100 + 54);
}

TEST_P(SharpenRows, ReadsThePlaneAsItWasAndKeepsPadding) {
  // A one-sample spike changes its neighbours as computed from the original
  // values: each neighbour of a 200 among 100s has L = -100 and becomes 41.
  Plane p(50, 6, 7, 100);
  p.at(25, 3) = 200;
  run(p);
  EXPECT_EQ(p.at(25, 3), 255);
  EXPECT_EQ(p.at(24, 3), 41);
  EXPECT_EQ(p.at(26, 4), 41);
  EXPECT_EQ(p.at(27, 3), 100);
  EXPECT_EQ(p.broken_guard(), "");
}

INSTANTIATE_TEST_SUITE_P(Versions, SharpenRows, ::testing::ValuesIn(versions_of("sharpen_rows")),
                         VersionName());

class SharpenRowsVector : public SharpenRows {};

// Random planes, including widths that are not a multiple of any vector
// width, single rows and columns, and black-and-white noise that drives the
// clamps at both ends.
TEST_P(SharpenRowsVector, MatchTheCVersionBitForBit) {
  std::mt19937 rng(77);
  const int widths[] = {1, 2, 3, 7, 8, 9, 10, 15, 16, 17, 18, 19, 31, 33, 34, 63, 100, 1921};
  const int heights[] = {1, 2, 3, 9};
  int compared = 0;
  for (const int w : widths)
    for (const int h : heights)
      for (int kind = 0; kind < 3; ++kind) {
        const int pad = (w + h + kind) % 5;
        Plane src(w, h, pad, 0);
        std::uniform_int_distribution<int> any(0, 255), bit(0, 1), near(118, 138);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            src.at(x, y) = static_cast<std::uint8_t>(kind == 0   ? any(rng)
                                                     : kind == 1 ? 255 * bit(rng)
                                                                 : near(rng));
        Plane want = src;
        ASSERT_EQ(sharpen_rows_whole(c_version(), want), "") << "sharpen_rows c output guard";
        Plane got = src;
        run(got);
        ASSERT_EQ(got.first_difference(want), "")
            << "sharpen_rows " << GetParam().name << " " << w << "x" << h << " kind " << kind;
        ASSERT_EQ(got.broken_guard(), "") << "sharpen_rows " << GetParam().name;
        ++compared;
      }
  EXPECT_GT(compared, 0);
}

// Pictures large enough for the row executor to split their rows.
TEST_P(SharpenRowsVector, MatchTheCVersionOnLargePlanes) {
  std::mt19937 rng(78);
  for (const auto &[w, h, pad] : {std::tuple{320, 240, 0}, std::tuple{333, 257, 9}}) {
    Plane src(w, h, pad, 0);
    std::uniform_int_distribution<int> any(0, 255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src.at(x, y) = static_cast<std::uint8_t>(any(rng));
    Plane want = src;
    ASSERT_EQ(sharpen_rows_whole(c_version(), want), "") << "sharpen_rows c output guard";
    Plane got = src;
    run(got);
    ASSERT_EQ(got.first_difference(want), "") << "sharpen_rows " << GetParam().name << " " << w << "x" << h;
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SharpenRowsVector);
INSTANTIATE_TEST_SUITE_P(Versions, SharpenRowsVector, ::testing::ValuesIn(vector_versions_of("sharpen_rows")),
                         VersionName());

}  // namespace

// The luma plane of a 1920 x 1080 frame into its scratch picture, whose
// rows have guard bytes around them as in the check (32 on each side, so
// the rows keep the alignment of a packed 1920-wide picture's).
void bench_sharpen_rows(const DspContext &dsp) {
  static const Plane src = [] {
    Plane p(1920, 1080, 0, 0);
    std::mt19937 rng(6);
    p.randomize(rng);
    return p;
  }();
  static GuardedPlane out(1920, 1080, 32);
  dsp.sharpen_rows({src.view(), out.view()}, 0, 1080);
}
