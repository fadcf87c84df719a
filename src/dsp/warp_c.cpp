// The warp in plain code.
#include "dsp/kernels_c.h"
#include "dsp/warp_pixel.h"

void warp_rows_c(const WarpJob &j, int y_begin, int y_end) {
  for (int y = y_begin; y < y_end; ++y) {
    std::uint8_t *row = j.y.dst + y * j.y.dst_stride;
    for (int x = 0; x < j.dst_w; ++x) warp_luma_pixel(j, x, y, row);
    if ((y & 1) == 0 && y / 2 < j.dst_ch) {
      const int jr = y / 2;
      std::uint8_t *urow = j.u.dst + jr * j.u.dst_stride;
      std::uint8_t *vrow = j.v.dst + jr * j.v.dst_stride;
      for (int i = 0; i < j.dst_cw; ++i) warp_chroma_pixel(j, i, jr, urow, vrow);
    }
  }
}
