// Sharpening of 16-bit samples with SSE2: eight samples per step in 32-bit
// lanes (the Laplacian of 16-bit samples needs 21 bits), the boost in single
// precision as sharpen_boost_single computes it (the same result as the
// plain version's double one for every Laplacian), the clamp to the depth's
// maximum in integers.
#include <emmintrin.h>

#include "dsp/sharpen_pixel.h"
#include "dsp/x86/kernels_x86.h"

namespace {

inline __m128i load8(const std::uint16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// The low (hi = false) or high four samples of eight, as 32-bit lanes.
inline __m128i widen(__m128i v, bool hi) {
  return hi ? _mm_unpackhi_epi16(v, _mm_setzero_si128()) : _mm_unpacklo_epi16(v, _mm_setzero_si128());
}

// p + trunc(L * 0.6 + 0.5), clamped to 0 .. max, for four lanes of p and the
// sum of their eight neighbours.
inline __m128i sharpen4(__m128i p, __m128i sum, __m128i max) {
  const __m128i lap = _mm_sub_epi32(_mm_slli_epi32(p, 3), sum);
  const __m128i six_l_5 =
      _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(lap, 2), _mm_slli_epi32(lap, 1)), _mm_set1_epi32(5));
  const __m128i d = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(six_l_5), _mm_set1_ps(0.1f)));
  __m128i v = _mm_add_epi32(p, d);
  v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);  // below 0: 0
  const __m128i over = _mm_cmpgt_epi32(v, max);
  return _mm_or_si128(_mm_andnot_si128(over, v), _mm_and_si128(over, max));
}

// Eight 32-bit lanes of 0 .. 65535 as 16-bit samples: SSE2 packs only with
// signed saturation, so the values are moved into its range and back.
inline __m128i pack_u16(__m128i lo, __m128i hi) {
  const __m128i bias = _mm_set1_epi32(32768);
  return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias)),
                       _mm_set1_epi16(static_cast<short>(0x8000)));
}

void sharpen_row(const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int w, int max_value,
                 std::uint16_t *out) {
  if (w >= 1) out[0] = sharpen_pixel(a, b, c, 0, w, max_value);
  const __m128i max = _mm_set1_epi32(max_value);
  int x = 1;
  // Columns x - 1 .. x + 8 are read: all within the row while x + 9 <= w.
  for (; x + 9 <= w; x += 8) {
    const __m128i around[8] = {load8(a + x - 1), load8(a + x), load8(a + x + 1), load8(b + x - 1),
                               load8(b + x + 1), load8(c + x - 1), load8(c + x),  load8(c + x + 1)};
    const __m128i p = load8(b + x);
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
      __m128i sum = widen(around[0], h);
      for (int i = 1; i < 8; ++i) sum = _mm_add_epi32(sum, widen(around[i], h));
      half[h] = sharpen4(widen(p, h), sum, max);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), pack_u16(half[0], half[1]));
  }
  for (; x < w; ++x) out[x] = sharpen_pixel(a, b, c, x, w, max_value);
}

}  // namespace

void sharpen_rows16_sse2(const SharpenJob16 &job, int begin, int end) {
  sharpen_rows_with(
      [max = job.max_value](const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int w,
                            std::uint16_t *out) { sharpen_row(a, b, c, w, max, out); },
      job, begin, end);
}
