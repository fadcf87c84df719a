// ssd16: every version gives exactly the C version's sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel_versions.h"

namespace {

// Fixture for every version of ssd16: ssd() returns the function pointer that the current
// parameter's DspContext holds for ssd16.
class Ssd16 : public ::testing::TestWithParam<KernelVersion> {
 protected:
  Ssd16Fn ssd() const { return GetParam().dsp.ssd16; }
};

TEST_P(Ssd16, LargestSumIsExact) {
  // Each of the 256 samples differs by 255, so the largest sum is 256 * 255 * 255 = 16,646,400.
  // That fits in 32 bits but not in 16, and it must match whichever block is passed first; two
  // equal blocks must give 0.
  std::vector<std::uint8_t> black(256, 0), white(256, 255);
  EXPECT_EQ(ssd()(black.data(), 16, white.data(), 16), 256u * 255u * 255u);
  EXPECT_EQ(ssd()(white.data(), 16, black.data(), 16), 256u * 255u * 255u);
  EXPECT_EQ(ssd()(white.data(), 16, white.data(), 16), 0u);
}

INSTANTIATE_TEST_SUITE_P(Versions, Ssd16, ::testing::ValuesIn(versions_of("ssd16")), VersionName());

class Ssd16Vector : public Ssd16 {};

// Random blocks with strides of their own for the two images.
TEST_P(Ssd16Vector, MatchesTheCVersion) {
  // The first entry of versions_of is the C version, which serves as the reference for every
  // vector version.
  const Ssd16Fn c_ssd = versions_of("ssd16").front().dsp.ssd16;
  std::mt19937 rng(5);
  // A stride of 16 packs the rows together. Strides of 17, 33 and 40 start the rows at offsets
  // that are not multiples of 16, and the two images step differently.
  for (int stride_a : {16, 17, 40}) {
    for (int stride_b : {16, 33}) {
      std::vector<std::uint8_t> a(static_cast<std::size_t>(stride_a) * 16), b(static_cast<std::size_t>(stride_b) * 16);
      for (int trial = 0; trial < 20; ++trial) {
        // Shifting the 32-bit draw right by 24 keeps its top 8 bits, so each value is 0 to 255.
        for (auto &v : a) v = static_cast<std::uint8_t>(rng() >> 24);
        for (auto &v : b) v = static_cast<std::uint8_t>(rng() >> 24);
        ASSERT_EQ(ssd()(a.data(), stride_a, b.data(), stride_b), c_ssd(a.data(), stride_a, b.data(), stride_b))
            << "ssd16 " << GetParam().name << ": strides " << stride_a << ", " << stride_b << " trial " << trial;
      }
    }
  }
}

// On a CPU with no vector version of ssd16, vector_versions_of returns an empty list, and this
// keeps the empty suite from being an error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Ssd16Vector);
INSTANTIATE_TEST_SUITE_P(Versions, Ssd16Vector, ::testing::ValuesIn(vector_versions_of("ssd16")), VersionName());

}  // namespace

// The 81 candidates of one block's search in a 910 x 512 measurement image.
void bench_ssd16(const DspContext &dsp) {
  // Static, so the random image is built once and reused by every call of the benchmark.
  static const std::vector<std::uint8_t> image = [] {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> v(910 * 512);
    for (auto &b : v) b = static_cast<std::uint8_t>(rng() >> 24);
    return v;
  }();
  std::uint32_t sum = 0;
  // The block is at row 200, column 300. The dy and dx offsets from -4 to 4 give 9 * 9 = 81
  // candidates, all of them read from rows 196 to 219 and columns 296 to 315, so every read stays
  // inside the image.
  const std::uint8_t *block = image.data() + 200 * 910 + 300;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) sum += dsp.ssd16(block + dy * 910 + dx, 910, block + 910 + 1, 910);
  // Keeps the sums from being optimised away.
  asm volatile("" : : "r"(sum));
}
