// The plain end of a halved row, which every version of the 2x2 mean
// shares: its vector loop leaves the samples from x on to this
// (`static`: each kernel file keeps its own copy).
#pragma once

#include <cstdint>

// Samples [x, w) of a halved row from the two source rows `a` and `b`.
static inline void halve_row_tail(const std::uint8_t *a, const std::uint8_t *b, int x, int w, std::uint8_t *dst) {
  for (; x < w; ++x) {
    const unsigned sum = static_cast<unsigned>(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1];
    dst[x] = static_cast<std::uint8_t>((sum + 2) >> 2);
  }
}
