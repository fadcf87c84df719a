// The plain C 16x16 SSD kernel of the sub-pixel motion measurement.
#include <cstddef>

#include "dsp/kernels_c.h"

std::uint32_t ssd16_c(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur, int cur_stride) {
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
