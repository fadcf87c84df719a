// The SSE2 16x16 SSD kernel of the sub-pixel motion measurement.
#include "dsp/x86/kernels_x86.h"

#include <emmintrin.h>

// Bytes are widened to 16 bits, subtracted (|d| <= 255) and PMADDWD squares
// and adds neighbouring pairs into 32-bit lanes: each lane gathers at most
// 128 squares of 255, far below 2^31, so the sum is exact.
std::uint32_t ssd16_sse2(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur,
                         int cur_stride) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 16; ++r) {
    const __m128i a = _mm_loadu_si128(
        reinterpret_cast<const __m128i *>(prev + static_cast<std::ptrdiff_t>(r) * prev_stride));
    const __m128i b = _mm_loadu_si128(
        reinterpret_cast<const __m128i *>(cur + static_cast<std::ptrdiff_t>(r) * cur_stride));
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(lo, lo));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(hi, hi));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc));
}
