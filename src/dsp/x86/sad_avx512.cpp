// The 32x32 SAD kernel with AVX-512 BW: two rows per PSADBW, the second row
// inserted into the upper half of the register.
#include <cstddef>

#include "dsp/x86/avx512_intrinsics.h"
#include "dsp/x86/kernels_x86.h"

namespace {

inline __m512i two_rows(const std::uint8_t *p, std::ptrdiff_t s) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + s));
  return _mm512_inserti64x4(_mm512_zextsi256_si512(lo), hi, 1);
}

}  // namespace

std::uint64_t sad32_avx512(const std::uint8_t *prev, const std::uint8_t *cur, int stride) {
  __m512i acc0 = _mm512_setzero_si512();
  __m512i acc1 = _mm512_setzero_si512();
  const std::ptrdiff_t s = stride;
  for (int r = 0; r < 32; r += 4) {
    const std::uint8_t *p = prev + r * s;
    const std::uint8_t *c = cur + r * s;
    acc0 = _mm512_add_epi64(acc0, _mm512_sad_epu8(two_rows(p, s), two_rows(c, s)));
    acc1 = _mm512_add_epi64(acc1, _mm512_sad_epu8(two_rows(p + 2 * s, s), two_rows(c + 2 * s, s)));
  }
  return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(_mm512_add_epi64(acc0, acc1)));
}
