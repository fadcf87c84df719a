// The plain C version of every kernel: the reference each vector version
// must match bit for bit, and the only one on builds for other CPUs.
#pragma once

#include "dsp/dsp_context.h"

std::uint64_t sad32_c(const std::uint8_t *prev, const std::uint8_t *cur, int stride);
std::uint32_t ssd16_c(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur, int cur_stride);
void boxblur3_c(const PlaneView &image);
void warp_rows_c(const WarpJob &job, int begin, int end);
void sharpen_rows_c(const SharpenJob &job, int begin, int end);
void warp_rows16_c(const WarpJob16 &job, int begin, int end);
void sharpen_rows16_c(const SharpenJob16 &job, int begin, int end);
