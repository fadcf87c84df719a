// Per-sample sharpening rule in plain code, for bytes and 16-bit samples
// alike, shared by every version for the samples its vector loop does not
// cover (`static`: each kernel file, some built for AVX2, keeps its own copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/sharpen_job.h"

// The boost of a Laplacian L: trunc(L * 0.6 + 0.5), in double precision.
static inline int sharpen_boost(int lap) { return static_cast<int>(lap * 0.6 + 0.5); }

// The same boost in single precision, as the 16-bit vector versions compute
// it eight or sixteen lanes at a time: L * 0.6 + 0.5 is exactly (6L + 5) / 10,
// whose odd numerator keeps it at least 0.1 from every whole number, so any
// evaluation closer than that truncates alike. 6L + 5 is exact in a float
// below 2^24, and the product with 0.1f is within 0.03 for every L of 16-bit
// samples (|L| <= 8 * 65535); the kernel checks confirm all of them.
static inline int sharpen_boost_single(int lap) {
  return static_cast<int>(static_cast<float>(6 * lap + 5) * 0.1f);
}

// One output sample at column x from the rows above (a), at (b) and below (c)
// of it, edges already resolved for the rows: L = 8p - the eight neighbours,
// result p + sharpen_boost(L) clamped to 0 .. max_value.
template <typename Sample>
static inline Sample sharpen_pixel(const Sample *a, const Sample *b, const Sample *c, int x, int w,
                                   int max_value) {
  const int xl = x > 0 ? x - 1 : 0;
  const int xr = x + 1 < w ? x + 1 : w - 1;
  const int p = b[x];
  const int sum = a[xl] + a[x] + a[xr] + b[xl] + b[xr] + c[xl] + c[x] + c[xr];
  const int lap = 8 * p - sum;
  int v = p + sharpen_boost(lap);
  if (v < 0) v = 0;
  if (v > max_value) v = max_value;
  return static_cast<Sample>(v);
}

// Rows [begin, end) of a sharpening (SharpenJob or SharpenJob16): each output
// row from the rows above, at and below it (repeated at the picture's edges),
// written into job.out by row_fn(a, b, c, w, out_row), the version's own row
// kernel.
template <typename RowFn, typename Job>
static inline void sharpen_rows_with(RowFn row_fn, const Job &job, int begin, int end) {
  const int h = job.src.height;
  const auto *plane = job.src.data;
  const std::ptrdiff_t stride = job.src.stride;
  for (int y = begin; y < end; ++y) {
    const auto *a = plane + static_cast<std::ptrdiff_t>(y > 0 ? y - 1 : 0) * stride;
    const auto *b = plane + static_cast<std::ptrdiff_t>(y) * stride;
    const auto *c = plane + static_cast<std::ptrdiff_t>(y + 1 < h ? y + 1 : h - 1) * stride;
    row_fn(a, b, c, job.src.width, job.out.data + static_cast<std::ptrdiff_t>(y) * job.out.stride);
  }
}
