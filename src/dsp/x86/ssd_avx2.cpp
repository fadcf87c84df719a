// The 16x16 SSD kernel with AVX2: two rows per step, each row's bytes
// widened to sixteen 16-bit lanes of one register.
#include <immintrin.h>

#include <cstddef>

#include "dsp/x86/kernels_x86.h"

// As in the SSE2 version, PMADDWD squares the differences (|d| <= 255) and
// adds neighbouring pairs into 32-bit lanes; each lane of the two sums
// gathers at most 16 squares of 255, so the total is exact.
std::uint32_t ssd16_avx2(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur, int cur_stride) {
  __m256i acc0 = _mm256_setzero_si256();
  __m256i acc1 = _mm256_setzero_si256();
  const std::ptrdiff_t ps = prev_stride, cs = cur_stride;
  auto row = [&](int r) {
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(prev + r * ps)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + r * cs)));
    const __m256i d = _mm256_sub_epi16(a, b);
    return _mm256_madd_epi16(d, d);
  };
  for (int r = 0; r < 16; r += 2) {
    acc0 = _mm256_add_epi32(acc0, row(r));
    acc1 = _mm256_add_epi32(acc1, row(r + 1));
  }
  const __m256i acc = _mm256_add_epi32(acc0, acc1);
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}
