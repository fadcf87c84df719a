// Sharpening of 16-bit samples with AVX2: sixteen samples per step in 32-bit
// lanes (the Laplacian of 16-bit samples needs 21 bits), the boost in single
// precision as sharpen_boost_single computes it (the same result as the
// plain version's double one for every Laplacian), the clamp to the depth's
// maximum in integers. Samples are widened and packed within each 128-bit
// half, so the order comes back without crossing halves.
#include <immintrin.h>

#include "dsp/sharpen_pixel.h"
#include "dsp/x86/kernels_x86.h"

namespace {

inline __m256i load16(const std::uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// Samples 0-3 and 8-11 (hi = false) or 4-7 and 12-15 of sixteen, as 32-bit lanes.
inline __m256i widen(__m256i v, bool hi) {
  return hi ? _mm256_unpackhi_epi16(v, _mm256_setzero_si256()) : _mm256_unpacklo_epi16(v, _mm256_setzero_si256());
}

// p + trunc(L * 0.6 + 0.5), clamped to 0 .. max, for eight lanes of p and the
// sum of their eight neighbours.
inline __m256i sharpen8(__m256i p, __m256i sum, __m256i max) {
  const __m256i lap = _mm256_sub_epi32(_mm256_slli_epi32(p, 3), sum);
  const __m256i six_l_5 = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(lap, 2), _mm256_slli_epi32(lap, 1)),
                                           _mm256_set1_epi32(5));
  const __m256i d = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(six_l_5), _mm256_set1_ps(0.1f)));
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(p, d), _mm256_setzero_si256()), max);
}

void sharpen_row(const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int w, int max_value,
                 std::uint16_t *out) {
  if (w >= 1) out[0] = sharpen_pixel(a, b, c, 0, w, max_value);
  const __m256i max = _mm256_set1_epi32(max_value);
  int x = 1;
  // Columns x - 1 .. x + 16 are read: all within the row while x + 17 <= w.
  for (; x + 17 <= w; x += 16) {
    const __m256i around[8] = {load16(a + x - 1), load16(a + x), load16(a + x + 1), load16(b + x - 1),
                               load16(b + x + 1), load16(c + x - 1), load16(c + x),  load16(c + x + 1)};
    const __m256i p = load16(b + x);
    __m256i half[2];
    for (int h = 0; h < 2; ++h) {
      __m256i sum = widen(around[0], h);
      for (int i = 1; i < 8; ++i) sum = _mm256_add_epi32(sum, widen(around[i], h));
      half[h] = sharpen8(widen(p, h), sum, max);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_packus_epi32(half[0], half[1]));
  }
  for (; x < w; ++x) out[x] = sharpen_pixel(a, b, c, x, w, max_value);
}

}  // namespace

void sharpen_rows16_avx2(const SharpenJob16 &job, int begin, int end) {
  sharpen_rows_with(
      [max = job.max_value](const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int w,
                            std::uint16_t *out) { sharpen_row(a, b, c, w, max, out); },
      job, begin, end);
}
