// The warp in plain code, for bytes and 16-bit samples alike.
#include "dsp/kernels_c.h"
#include "dsp/warp_pixel.h"

namespace {

// Each output row gets every luma sample in turn, then after an even row the chroma row y / 2 of
// both U and V, one 2 x 2 block per chroma column.
template <typename Sample>
void warp_rows(const WarpJobOf<Sample> &j, int y_begin, int y_end) {
  warp_rows_with(
      j, y_begin, y_end,
      [&](int y) {
        Sample *row = j.y.dst + y * j.y.dst_stride;
        for (int x = 0; x < j.dst_w; ++x) warp_luma_pixel(j, x, y, row);
      },
      [&](int jr) {
        Sample *urow = j.u.dst + jr * j.u.dst_stride;
        Sample *vrow = j.v.dst + jr * j.v.dst_stride;
        for (int i = 0; i < j.dst_cw; ++i) warp_chroma_pixel(j, i, jr, urow, vrow);
      });
}

}  // namespace

// The byte and 16-bit entries share this one template and differ only in sample type.
void warp_rows_c(const WarpJob &j, int y_begin, int y_end) { warp_rows(j, y_begin, y_end); }

void warp_rows16_c(const WarpJob16 &j, int y_begin, int y_end) { warp_rows(j, y_begin, y_end); }
