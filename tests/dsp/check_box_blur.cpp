// boxblur3: the C version against the blur's definition (each pixel's taken
// samples summed directly), and every vector version against the C one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "guarded_picture.h"
#include "kernel_versions.h"

namespace {

// The definition, pixel by pixel: rows outside the image are left out,
// columns outside repeat the edge column, the sum is divided by 9.
void boxblur3_definition(GuardedPlane &image) {
  const int w = image.width(), h = image.height();
  const GuardedPlane in = image;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int xl = x > 0 ? x - 1 : 0;
      const int xr = x < w - 1 ? x + 1 : w - 1;
      unsigned sum = 0;
      for (int yy = (y > 0 ? y - 1 : 0); yy <= (y < h - 1 ? y + 1 : h - 1); ++yy)
        sum += static_cast<unsigned>(in.at(xl, yy)) + in.at(x, yy) + in.at(xr, yy);
      image.at(x, y) = static_cast<std::uint8_t>(sum / 9);
    }
}

class BoxBlur3 : public ::testing::TestWithParam<KernelVersion> {
 protected:
  void blur(GuardedPlane &p) const { GetParam().dsp.boxblur3(p.view()); }
  // A packed image, as the analysis blurs it.
  void blur(std::vector<std::uint8_t> &img, int w, int h) const {
    GetParam().dsp.boxblur3({img.data(), w, w, h});
  }
};

using Image = std::vector<std::uint8_t>;

TEST_P(BoxBlur3, FlatFieldDarkensOnlyTheFirstAndLastRows) {
  const int w = 7, h = 5;
  Image img(w * h, 90);
  blur(img, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(img[y * w + x], (y == 0 || y == h - 1) ? 60 : 90) << "at " << x << "," << y;
    }
  }
}

TEST_P(BoxBlur3, SingleRowSumsThreeSamplesOverNine) {
  Image img = {9, 18, 27, 90, 255};
  blur(img, 5, 1);
  // Edges count the edge pixel twice.
  const Image expected = {(9 + 9 + 18) / 9, (9 + 18 + 27) / 9, (18 + 27 + 90) / 9, (27 + 90 + 255) / 9,
                          (90 + 255 + 255) / 9};
  EXPECT_EQ(img, expected);
}

TEST_P(BoxBlur3, ReadsTheUnblurredImageAndRepeatsEdgeColumns) {
  // One bright corner pixel: its neighbours see it once, itself and the
  // pixel below twice (the edge column repeated), farther pixels not at all.
  const int w = 4, h = 4;
  Image img(w * h, 0);
  img[0] = 90;
  blur(img, w, h);
  const Image expected = {20, 10, 0, 0,
                          20, 10, 0, 0,
                          0,  0,  0, 0,
                          0,  0,  0, 0};
  EXPECT_EQ(img, expected);
}


// Random images, single rows and columns, widths around the 16-pixel vector
// and saturated ones; the same bytes as the definition, no guard touched.
// Rounds 0 to 2 have 1 to 5 guard bytes on each side of every row, so a row
// that runs over its end breaks one. Round 3 is packed, as the analysis
// blurs its images (stride = width): only the guard rows above and below
// remain, and a row that runs over shows as wrong bytes in its neighbour.
TEST_P(BoxBlur3, EqualsTheDefinitionOnRandomImages) {
  std::mt19937 rng(11);
  const int sizes[][2] = {{1, 1},   {1, 7},   {7, 1},   {2, 2},   {3, 5},     {15, 3},   {16, 3},
                          {17, 4},  {18, 2},  {31, 9},  {33, 17}, {64, 64},   {454, 256}, {256, 454}};
  for (const auto &s : sizes) {
    for (int round = 0; round < 4; ++round) {
      GuardedPlane want(s[0], s[1], round == 3 ? 0 : 1 + (s[0] + round) % 5);
      if (round == 2)
        want.fill(255);
      else
        want.randomize(rng);
      GuardedPlane got = want;
      boxblur3_definition(want);
      blur(got);
      ASSERT_EQ(got.first_difference(want), "") << "boxblur3 " << GetParam().name << " " << s[0] << "x" << s[1]
                                                << " round " << round;
      ASSERT_EQ(got.broken_guard(), "") << "boxblur3 " << GetParam().name;
    }
  }
}

TEST_P(BoxBlur3, DivisionByNineIsExactForEverySum) {
  // A 3x3 image: the centre pixel sums all nine samples; spread each sum
  // s = 0 .. 9 * 255 over them.
  for (unsigned s = 0; s <= 9 * 255; ++s) {
    GuardedPlane img(3, 3, 1);
    unsigned left = s;
    for (int i = 0; i < 9; ++i) {
      const unsigned take = left > 255 ? 255 : left;
      img.at(i % 3, i / 3) = static_cast<std::uint8_t>(take);
      left -= take;
    }
    blur(img);
    ASSERT_EQ(img.at(1, 1), s / 9) << "boxblur3 " << GetParam().name << " sum " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, BoxBlur3, ::testing::ValuesIn(versions_of("boxblur3")), VersionName());

}  // namespace

// One 454 x 256 analysis image (the size of a 1080p film's).
void bench_boxblur3(const DspContext &dsp) {
  static GuardedPlane image = [] {
    GuardedPlane p(454, 256, 0);
    std::mt19937 rng(4);
    p.randomize(rng);
    return p;
  }();
  dsp.boxblur3(image.view());
}
