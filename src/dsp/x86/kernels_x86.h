// The x86 vector versions of the kernels, and the part of the table they
// fill. A version may only be called where its instruction set runs.
#pragma once

#include "dsp/dsp_context.h"

// Overrides the C versions in c with those of the instruction sets in
// `flags` (already limited to what this CPU runs).
void dsp_init_x86(DspContext *c, unsigned flags);

std::uint64_t sad32_sse2(const std::uint8_t *prev, const std::uint8_t *cur, int stride);
std::uint32_t ssd16_sse2(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur, int cur_stride);
void boxblur3_sse2(const PlaneView &image);
void halve2x2_sse2(const ConstPlaneView &src, const PlaneView &dst);
void warp_rows_sse2(const WarpJob &job, int begin, int end);
void warp_rows16_sse2(const WarpJob16 &job, int begin, int end);
void sharpen_rows_sse2(const SharpenJob &job, int begin, int end);
void sharpen_rows16_sse2(const SharpenJob16 &job, int begin, int end);

std::uint64_t sad32_avx2(const std::uint8_t *prev, const std::uint8_t *cur, int stride);
std::uint32_t ssd16_avx2(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur, int cur_stride);
void warp_rows_avx2(const WarpJob &job, int begin, int end);
void warp_rows16_avx2(const WarpJob16 &job, int begin, int end);
void sharpen_rows_avx2(const SharpenJob &job, int begin, int end);
void sharpen_rows16_avx2(const SharpenJob16 &job, int begin, int end);

std::uint64_t sad32_avx512(const std::uint8_t *prev, const std::uint8_t *cur, int stride);
void warp_rows_avx512(const WarpJob &job, int begin, int end);
void warp_rows16_avx512(const WarpJob16 &job, int begin, int end);
