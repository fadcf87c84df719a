// The separable 3x3 box blur with SSE2: 16 sums or pixels at a time.
#include <emmintrin.h>

#include "dsp/box_blur_frame.h"
#include "dsp/x86/kernels_x86.h"

namespace {

// Averages three rows of horizontal three-sums into bytes, 16 columns per step, and returns the
// first column it did not write. Any columns from there to w are not written here, and a null a or
// b row is left out of the sum.
int blur_row(const std::uint16_t *a, const std::uint16_t *mid, const std::uint16_t *b, int w,
             std::uint8_t *dst) {
  // The multiply-high gives (s * 7282) >> 16: s = 18 gives 131076 >> 16 = 2, and s = 2295 gives
  // 255.
  const __m128i nine = _mm_set1_epi16(7282);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mid + x));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mid + x + 8));
    if (a) {
      lo = _mm_add_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x)));
      hi = _mm_add_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x + 8)));
    }
    if (b) {
      lo = _mm_add_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x)));
      hi = _mm_add_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x + 8)));
    }
    // Sums stay below 2296, so the high half of the product is floor(s / 9)
    // and fits a byte.
    __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(lo, nine), _mm_mulhi_epu16(hi, nine));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), q);
  }
  return x;
}

// Stores the sum of each column and its two neighbours, 16 columns per step from column 1, and
// returns where it stopped. Column 0 and the columns from the returned one on are not written
// here.
int sum_across(const std::uint8_t *row, int w, std::uint16_t *sum) {
  const __m128i zero = _mm_setzero_si128();
  int x = 1;
  // With w = 34 the steps cover columns 1-16 and 17-32, reading up to row[33], then stop at 33.
  for (; x + 17 <= w; x += 16) {  // reads row[x - 1 .. x + 16]
    __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x - 1));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x + 1));
    // Bytes are zero-extended first, so each sum is at most 765 and fits 16 bits.
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(c, zero)),
                               _mm_unpacklo_epi8(r, zero));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(c, zero)),
                               _mm_unpackhi_epi8(r, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sum + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sum + x + 8), hi);
  }
  return x;
}

}  // namespace

// The shared driver receives both row kernels.
void boxblur3_sse2(const PlaneView &image) { boxblur3_with(sum_across, blur_row, image); }
