// 16x16 sum-of-squared-differences kernels of the sub-pixel motion
// measurement: the plain C version (the reference) and the SSE2 one.
#pragma once

#include <cstdint>

// Sum of squared differences of one 16x16 block: `prev` and `cur` point at
// the block's top-left samples, `prev_stride` and `cur_stride` are the row
// strides of the two images. At most 256 * 255^2, so 32 bits hold it.
using Ssd16Fn = std::uint32_t (*)(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur,
                                  int cur_stride);

std::uint32_t ssd16_scalar(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur,
                           int cur_stride);
std::uint32_t ssd16_sse2(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur,
                         int cur_stride);

// The fastest version this CPU runs.
Ssd16Fn ssd16_fastest();
