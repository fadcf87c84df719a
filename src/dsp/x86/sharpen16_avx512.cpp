// Sharpening of 16-bit samples with AVX-512 BW: thirty-two samples per step,
// otherwise as the AVX2 version (sharpen16_avx2.cpp).
#include "dsp/sharpen_pixel.h"
#include "dsp/x86/avx512_intrinsics.h"
#include "dsp/x86/kernels_x86.h"

namespace {

inline __m512i load32(const std::uint16_t *p) { return _mm512_loadu_si512(p); }

// Samples 0-3, 8-11, 16-19, 24-27 (hi = false) or the other four of each
// group of eight, as 32-bit lanes.
inline __m512i widen(__m512i v, bool hi) {
  return hi ? _mm512_unpackhi_epi16(v, _mm512_setzero_si512()) : _mm512_unpacklo_epi16(v, _mm512_setzero_si512());
}

// p + trunc(L * 0.6 + 0.5), clamped to 0 .. max, for sixteen lanes of p and
// the sum of their eight neighbours.
inline __m512i sharpen16(__m512i p, __m512i sum, __m512i max) {
  const __m512i lap = _mm512_sub_epi32(_mm512_slli_epi32(p, 3), sum);
  const __m512i six_l_5 = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(lap, 2), _mm512_slli_epi32(lap, 1)),
                                           _mm512_set1_epi32(5));
  const __m512i d = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(six_l_5), _mm512_set1_ps(0.1f)));
  return _mm512_min_epi32(_mm512_max_epi32(_mm512_add_epi32(p, d), _mm512_setzero_si512()), max);
}

void sharpen_row(const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int w, int max_value,
                 std::uint16_t *out) {
  if (w >= 1) out[0] = sharpen_pixel(a, b, c, 0, w, max_value);
  const __m512i max = _mm512_set1_epi32(max_value);
  int x = 1;
  // Columns x - 1 .. x + 32 are read: all within the row while x + 33 <= w.
  for (; x + 33 <= w; x += 32) {
    const __m512i around[8] = {load32(a + x - 1), load32(a + x), load32(a + x + 1), load32(b + x - 1),
                               load32(b + x + 1), load32(c + x - 1), load32(c + x),  load32(c + x + 1)};
    const __m512i p = load32(b + x);
    __m512i half[2];
    for (int h = 0; h < 2; ++h) {
      __m512i sum = widen(around[0], h);
      for (int i = 1; i < 8; ++i) sum = _mm512_add_epi32(sum, widen(around[i], h));
      half[h] = sharpen16(widen(p, h), sum, max);
    }
    _mm512_storeu_si512(out + x, _mm512_packus_epi32(half[0], half[1]));
  }
  for (; x < w; ++x) out[x] = sharpen_pixel(a, b, c, x, w, max_value);
}

}  // namespace

void sharpen_rows16_avx512(const SharpenJob16 &job, int begin, int end) {
  sharpen_rows_with(
      [max = job.max_value](const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int w,
                            std::uint16_t *out) { sharpen_row(a, b, c, w, max, out); },
      job, begin, end);
}
