// halve2x2: every version against the 2x2 mean's definition, on random and
// saturated planes of many sizes with guard bytes around every row (the C
// version is held to the same bytes, so every version matches it bit for
// bit).
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "guarded_picture.h"
#include "kernel_versions.h"

namespace {

void halve_definition(const GuardedPlane &src, GuardedPlane &dst) {
  for (int y = 0; y < dst.height(); ++y)
    for (int x = 0; x < dst.width(); ++x) {
      const unsigned sum = static_cast<unsigned>(src.at(2 * x, 2 * y)) + src.at(2 * x + 1, 2 * y) +
                           src.at(2 * x, 2 * y + 1) + src.at(2 * x + 1, 2 * y + 1);
      dst.at(x, y) = static_cast<std::uint8_t>((sum + 2) / 4);
    }
}

class Halve2x2 : public ::testing::TestWithParam<KernelVersion> {};

// Widths around the 16 samples of a vector step, odd source sizes (the last
// column and row take part in no square), a packed destination (no guard
// bytes beside its rows) and a measurement image's size.
TEST_P(Halve2x2, EqualsTheDefinition) {
  std::mt19937 rng(21);
  const int sizes[][2] = {{2, 2},   {3, 3},   {31, 5},  {32, 4},  {33, 7},   {34, 2},
                          {63, 9},  {64, 64}, {66, 3},  {97, 11}, {910, 512}, {512, 910}};
  for (const auto &s : sizes) {
    for (int round = 0; round < 3; ++round) {
      GuardedPlane src(s[0], s[1], 1 + round);
      if (round == 1)
        src.fill(255);
      else
        src.randomize(rng);
      GuardedPlane want(s[0] / 2, s[1] / 2, round == 2 ? 0 : 3), got = want;
      halve_definition(src, want);
      GetParam().dsp.halve2x2(std::as_const(src).view(), got.view());
      ASSERT_EQ(got.first_difference(want), "") << "halve2x2 " << GetParam().name << " " << s[0] << "x" << s[1]
                                                << " round " << round;
      ASSERT_EQ(got.broken_guard(), "") << "halve2x2 " << GetParam().name;
      ASSERT_EQ(src.broken_guard(), "") << "halve2x2 " << GetParam().name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Halve2x2, ::testing::ValuesIn(versions_of("halve2x2")), VersionName());

}  // namespace

// One 1080p film's measurement image (910 x 512) halved.
void bench_halve2x2(const DspContext &dsp) {
  static const GuardedPlane source = [] {
    GuardedPlane p(910, 512, 0);
    std::mt19937 rng(6);
    p.randomize(rng);
    return p;
  }();
  static GuardedPlane half(455, 256, 0);
  dsp.halve2x2(source.view(), half.view());
}
