// The 16x16 SSD kernels: every version gives the plain C version's sum, on
// random blocks, at the extremes and with different strides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/ssd.h"

// Compares the SSE2 kernel and whatever ssd16_fastest returns with ssd16_scalar, over six stride
// pairs and 20 random fills each.
TEST(Ssd16Kernels, EveryVersionMatchesTheScalarOne) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  const Ssd16Fn versions[] = {ssd16_sse2, ssd16_fastest()};
  for (int stride_a : {16, 17, 40}) {
    for (int stride_b : {16, 33}) {
      // Each buffer holds 16 rows at its stride, so strides above 16 leave bytes between rows that
      // the kernels must step over.
      std::vector<std::uint8_t> a(static_cast<std::size_t>(stride_a) * 16), b(static_cast<std::size_t>(stride_b) * 16);
      for (int trial = 0; trial < 20; ++trial) {
        for (auto &v : a) v = static_cast<std::uint8_t>(byte(rng));
        for (auto &v : b) v = static_cast<std::uint8_t>(byte(rng));
        const std::uint32_t want = ssd16_scalar(a.data(), stride_a, b.data(), stride_b);
        for (Ssd16Fn f : versions) EXPECT_EQ(f(a.data(), stride_a, b.data(), stride_b), want);
      }
    }
  }
}

TEST(Ssd16Kernels, LargestSumIsExact) {
  std::vector<std::uint8_t> black(256, 0), white(256, 255);
  // Each of the 256 samples differs by 255, giving the largest possible sum: 256 * 255 * 255 =
  // 16,646,400.
  EXPECT_EQ(ssd16_scalar(black.data(), 16, white.data(), 16), 256u * 255u * 255u);
  EXPECT_EQ(ssd16_sse2(black.data(), 16, white.data(), 16), 256u * 255u * 255u);
  EXPECT_EQ(ssd16_sse2(white.data(), 16, white.data(), 16), 0u);
}
