// sad32: every version gives exactly the C version's sum.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernel_versions.h"

namespace {

std::vector<std::uint8_t> random_bytes(std::mt19937 &rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (auto &b : v) b = static_cast<std::uint8_t>(rng() >> 24);
  return v;
}

class Sad32 : public ::testing::TestWithParam<KernelVersion> {
 protected:
  Sad32Fn sad() const { return GetParam().dsp.sad32; }
};

TEST_P(Sad32, ExtremeAndSmallDifferencesAreExact) {
  const int stride = 35;
  std::vector<std::uint8_t> a(static_cast<std::size_t>(stride) * 32, 0);
  std::vector<std::uint8_t> b(a.size(), 255);
  // The largest possible sum: no saturation, no lost carries.
  EXPECT_EQ(sad()(a.data(), b.data(), stride), 1024u * 255u);
  EXPECT_EQ(sad()(b.data(), a.data(), stride), 1024u * 255u);
  EXPECT_EQ(sad()(a.data(), a.data(), stride), 0u);

  // Bytes outside the 32 columns of each row never count.
  std::vector<std::uint8_t> c = a;
  for (int r = 0; r < 32; ++r) c[static_cast<std::size_t>(r) * stride + 32] = 200;
  EXPECT_EQ(sad()(a.data(), c.data(), stride), 0u);
  c[31 * stride + 31] = 7;  // last pixel of the block
  c[0] = 1;                 // first pixel
  EXPECT_EQ(sad()(a.data(), c.data(), stride), 8u);
}

INSTANTIATE_TEST_SUITE_P(Versions, Sad32, ::testing::ValuesIn(versions_of("sad32")), VersionName());

class Sad32Vector : public Sad32 {};

TEST_P(Sad32Vector, MatchesCOnRandomBlocksOffsetsAndStrides) {
  const Sad32Fn c_sad = versions_of("sad32").front().dsp.sad32;
  std::mt19937 rng(20240611u);
  const int strides[] = {32, 33, 47, 64, 454, 1000};
  for (int stride : strides) {
    const std::size_t size = static_cast<std::size_t>(stride) * 40 + 64;
    for (int trial = 0; trial < 200; ++trial) {
      const auto prev = random_bytes(rng, size);
      const auto cur = random_bytes(rng, size);
      // Offsets of any alignment, the block staying inside the buffer.
      const std::size_t po = rng() % (size - static_cast<std::size_t>(stride) * 31 - 32);
      const std::size_t co = rng() % (size - static_cast<std::size_t>(stride) * 31 - 32);
      ASSERT_EQ(sad()(prev.data() + po, cur.data() + co, stride), c_sad(prev.data() + po, cur.data() + co, stride))
          << "sad32 " << GetParam().name << ": stride " << stride << " trial " << trial;
    }
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Sad32Vector);
INSTANTIATE_TEST_SUITE_P(Versions, Sad32Vector, ::testing::ValuesIn(vector_versions_of("sad32")), VersionName());

}  // namespace

// 16 blocks of a 454 x 256 analysis image, as one row of block matches reads them.
void bench_sad32(const DspContext &dsp) {
  static const std::vector<std::uint8_t> image = [] {
    std::mt19937 rng(3);
    return random_bytes(rng, 454 * 256);
  }();
  std::uint64_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += dsp.sad32(image.data() + 40 * 454 + i * 27, image.data() + 41 * 454 + i * 27 + 1, 454);
  // Keeps the sums from being optimised away.
  asm volatile("" : : "r"(sum));
}
