// The separable 3x3 box blur every version shares: each row's three columns
// summed once, then three (or two) rows of those sums, in place with three
// rows of scratch; the division by 9 is an exact multiply and shift. A
// version supplies the vector loops of the two steps and leaves the rest of
// each row to the plain code here (`static`: each kernel file keeps its own
// copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dsp/plane_view.h"

// floor(s / 9) for every s up to 9 * 255, as the kernel checks confirm
// exhaustively. The sum fits 16 bits, and the product's high half is what
// vector units give directly.
static inline std::uint8_t boxblur_div9(std::uint16_t s) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(s) * 7282u) >> 16);
}

// Columns [x, w) of an output row from the horizontal sums of the rows inside
// the image around it: `a` and `b` are the other rows taken, or null.
static inline void boxblur_row_tail(const std::uint16_t *a, const std::uint16_t *mid,
                                    const std::uint16_t *b, int x, int w, std::uint8_t *dst) {
  for (; x < w; ++x) {
    unsigned sum = mid[x];
    if (a) sum += a[x];
    if (b) sum += b[x];
    dst[x] = boxblur_div9(static_cast<std::uint16_t>(sum));
  }
}

// Sums [x, w - 1) of three columns, then the last column's (edge counted twice).
static inline void boxblur_sum_tail(const std::uint8_t *row, int x, int w, std::uint16_t *sum) {
  for (; x < w - 1; ++x) sum[x] = static_cast<std::uint16_t>(row[x - 1] + row[x] + row[x + 1]);
  sum[w - 1] = static_cast<std::uint16_t>(row[w - 2] + 2 * row[w - 1]);
}

// The whole blur with a version's two steps:
//   sum_across(row, w, sums): horizontal sums of columns 1 .. w - 2 from column 1
//     on, as far as its vector loop goes, returning the first column left;
//   blur_row(a, mid, b, w, dst): output columns from 0, returning the first left.
template <typename SumAcross, typename BlurRow>
static inline void boxblur3_with(SumAcross sum_across, BlurRow blur_row, const PlaneView &image) {
  const int w = image.width, h = image.height;
  if (image.data == nullptr || w <= 0 || h <= 0) return;
  const std::size_t width = static_cast<std::size_t>(w);
  // Three rows of horizontal sums, used in turn: the sums of row y + 1 are
  // taken before row y is overwritten, so the blur can write in place.
  auto *ring = static_cast<std::uint16_t *>(std::malloc(3 * width * sizeof(std::uint16_t)));
  if (ring == nullptr) return;
  auto sums = [&](int y) { return ring + static_cast<std::size_t>(y % 3) * width; };
  auto row = [&](int y) { return image.data + static_cast<std::ptrdiff_t>(y) * image.stride; };
  auto sum_row = [&](int y) {
    const std::uint8_t *r = row(y);
    std::uint16_t *s = sums(y);
    if (w == 1) {
      s[0] = static_cast<std::uint16_t>(3 * r[0]);
      return;
    }
    s[0] = static_cast<std::uint16_t>(2 * r[0] + r[1]);
    boxblur_sum_tail(r, sum_across(r, w, s), w, s);
  };

  sum_row(0);
  for (int y = 0; y < h; ++y) {
    if (y + 1 < h) sum_row(y + 1);
    const std::uint16_t *up = y > 0 ? sums(y - 1) : nullptr;
    const std::uint16_t *down = y + 1 < h ? sums(y + 1) : nullptr;
    const std::uint16_t *a = up ? up : down;               // first other row, if any
    const std::uint16_t *b = up && down ? down : nullptr;  // second other row, if any
    std::uint8_t *dst = row(y);
    boxblur_row_tail(a, sums(y), b, blur_row(a, sums(y), b, w, dst), w, dst);
  }
  std::free(ring);
}
