// The SSE2 2x2 mean of the motion measurement's image pyramid.
#include <emmintrin.h>

#include "dsp/halve_row.h"
#include "dsp/x86/kernels_x86.h"

namespace {

// The sums of neighbouring sample pairs of 16 bytes, as eight 16-bit lanes.
inline __m128i pair_sums(__m128i v) {
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  return _mm_add_epi16(_mm_and_si128(v, low_bytes), _mm_srli_epi16(v, 8));
}

}  // namespace

// Sixteen output samples at a time from 32 bytes of each source row: the
// four samples of a 2x2 square summed in 16 bits (at most 1020), plus 2,
// shifted down by 2 and packed: exactly the plain code's rounding.
void halve2x2_sse2(const ConstPlaneView &src, const PlaneView &dst) {
  const __m128i two = _mm_set1_epi16(2);
  for (int y = 0; y < dst.height; ++y) {
    const std::uint8_t *a = src.data + static_cast<std::ptrdiff_t>(2 * y) * src.stride;
    const std::uint8_t *b = a + src.stride;
    std::uint8_t *out = dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride;
    int x = 0;
    for (; x + 16 <= dst.width; x += 16) {
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 2 * x));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 2 * x + 16));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 2 * x));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 2 * x + 16));
      const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pair_sums(a0), pair_sums(b0)), two), 2);
      const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pair_sums(a1), pair_sums(b1)), two), 2);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(lo, hi));
    }
    halve_row_tail(a, b, x, dst.width, out);
  }
}
