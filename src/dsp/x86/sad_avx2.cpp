// The 32x32 SAD kernel with AVX2: one whole row per PSADBW, four 64-bit
// partial sums per register (exact, as in the SSE2 version).
#include <immintrin.h>

#include <cstddef>

#include "dsp/x86/kernels_x86.h"

std::uint64_t sad32_avx2(const std::uint8_t *prev, const std::uint8_t *cur, int stride) {
  __m256i acc0 = _mm256_setzero_si256();
  __m256i acc1 = _mm256_setzero_si256();
  const std::ptrdiff_t s = stride;
  for (int r = 0; r < 32; r += 2) {
    const std::uint8_t *p0 = prev + r * s;
    const std::uint8_t *c0 = cur + r * s;
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p0));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c0));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p0 + s));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c0 + s));
    acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(a0, b0));
    acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(a1, b1));
  }
  const __m256i acc = _mm256_add_epi64(acc0, acc1);
  const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(sum, 1));
}
