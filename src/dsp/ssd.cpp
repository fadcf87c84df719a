// The plain C 16x16 SSD kernel, and the choice of the version to run.
#include "dsp/ssd.h"

std::uint32_t ssd16_scalar(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur,
                           int cur_stride) {
  std::uint32_t sum = 0;
  for (int r = 0; r < 16; ++r) {
    const std::uint8_t *p = prev + static_cast<std::ptrdiff_t>(r) * prev_stride;
    const std::uint8_t *c = cur + static_cast<std::ptrdiff_t>(r) * cur_stride;
    for (int x = 0; x < 16; ++x) {
      const int d = static_cast<int>(p[x]) - static_cast<int>(c[x]);
      sum += static_cast<std::uint32_t>(d * d);
    }
  }
  return sum;
}

// SSE2 is part of x86-64, so its version always runs there.
Ssd16Fn ssd16_fastest() { return ssd16_sse2; }
