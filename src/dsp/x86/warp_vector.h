// Plain rules the vector versions of the warp share: their row loop, which
// planes their loops may run on, and where the window of a vector's
// neighbourhoods lies. No intrinsics, so every kernel file may include it
// (`static`: each keeps its own copy).
#pragma once

#include <climits>
#include <cstddef>

#include "dsp/warp_job.h"
#include "dsp/warp_pixel.h"

// Whether the vector loops may run on a plane: a source is there, its rows are
// at least as long as the plane is wide, and the offset of every sample from
// the first is below 2^31 (the loops form offsets as 32-bit integers) and the
// last one at least min_last (a gather of several samples starts at or below
// the last offset less min_last). *last: that offset.
template <typename Sample>
static inline bool warp_vector_ok(const WarpPlaneOf<Sample> &p, int min_last, long long *last) {
  *last = static_cast<long long>(p.h - 1) * static_cast<long long>(p.src_stride) + (p.w - 1);
  return p.src != nullptr && p.w > 0 && p.h > 0 && p.src_stride >= p.w && *last >= min_last && *last <= INT_MAX;
}

// Bits of a sample: 1 << kWarpBitsShift<Sample>.
template <typename Sample>
constexpr int kWarpBitsShift = sizeof(Sample) == 1 ? 3 : 4;

// What the gathers of a vector version may do on a plane: whether its loops
// may run on it (warp_vector_ok) and, where they may, the source stride and
// the last offset a gather of four bytes may start at (the last sample's,
// less the other samples of the four bytes); both 0 where they may not.
struct WarpGatherLimits {
  bool vector_ok;
  int stride, last_start;
};

template <typename Sample>
static inline WarpGatherLimits warp_gather_limits(const WarpPlaneOf<Sample> &p) {
  constexpr int kWordRest = 4 / static_cast<int>(sizeof(Sample)) - 1;
  long long last;
  if (!warp_vector_ok(p, kWordRest, &last)) return {false, 0, 0};
  return {true, static_cast<int>(p.src_stride), static_cast<int>(last - kWordRest)};
}

// The usual case, consecutive outputs well inside the picture at a small
// turn: the 2 x 2 neighbourhoods of a vector of them lie within a few columns
// and two consecutive row pairs, read with three loads per plane row and
// shuffles instead of gathers. From the floors of the first lane's position
// (xa, ya) and the last one's (xb, yb), finds the window's first column
// `base`, so that loads of `reach` columns from it stay within a row of width
// w and the neighbourhoods' columns lie at offsets 0 .. span - 1 from it, and
// its first row `ylo` (of ylo .. ylo + 2; h rows). Returns false when the
// lanes do not fit.
//
// Only the first and the last lane are inspected. The lanes are consecutive
// outputs of one row, and every step of the mapping (adding a constant,
// multiplying by one, floor) is monotonic in IEEE arithmetic, so floor(sx)
// and floor(sy) run monotonically across the lanes and their extremes are at
// the ends. With both ends' neighbourhoods strictly inside the plane (no
// clamping needed), so is every lane's, and no conversion ran out of range.
static inline bool warp_window(int xa, int xb, int ya, int yb, int w, int h, int reach, int span, int *base,
                               int *ylo) {
  const int xlo = xa < xb ? xa : xb, xhi = xa < xb ? xb : xa;
  const int ylo_ = ya < yb ? ya : yb, yhi = ya < yb ? yb : ya;
  if (xlo < 0 || xhi > w - 2 || ylo_ < 0 || yhi > h - 2 || yhi - ylo_ > 1 || w < reach) return false;
  *base = xlo < w - reach ? xlo : w - reach;
  *ylo = ylo_;
  return xhi + 1 - *base < span;
}

// The three rows of a window from column base, from row ylo <= h - 2 (as
// warp_window gives it) on: the last row stands in for row ylo + 2 where that
// runs past it (no lane then reads it).
template <typename Sample>
static inline void warp_window_rows(const Sample *src, std::ptrdiff_t stride, int h, int base, int ylo,
                                    const Sample *rows[3]) {
  rows[0] = src + static_cast<std::ptrdiff_t>(ylo) * stride + base;
  rows[1] = rows[0] + stride;
  rows[2] = ylo + 2 < h ? rows[1] + stride : rows[1];
}

// The vector steps along a row of n outputs, `width` outputs each, from
// output 0 on: while whole steps fit, or to the row's end where a version
// stores its last step under a mask (`masked_tail`). next_geometry() gives
// the geometry of the steps in turn, fetch(geometry, first output) computes
// and stores a step's samples. Each step's geometry is computed a step
// ahead (also past the row's end, which reads no memory), so that the long
// chain from the positions through the window's origin to its loads starts
// well before the step's samples are wanted and the steps overlap. Returns
// the first output left to the plain rules.
template <typename NextGeometry, typename Fetch>
static inline int warp_steps(int n, int width, bool masked_tail, NextGeometry next_geometry, Fetch fetch) {
  const int end = masked_tail ? n : n - n % width;
  auto g = next_geometry();
  int x = 0;
  for (; x < end; x += width) {
    const auto ahead = next_geometry();
    fetch(g, x);
    g = ahead;
  }
  return x < n ? x : n;
}

// Output rows [y_begin, y_end) of a warp with a vector version: the mapping's
// constants in every lane, each plane's constants, and every row computed by
// the version's vector loop where its plane allows, the rest of the row by
// the plain rules. Version provides:
//   Map                    the mapping's constants in every lane of its
//                          vector: cx, cy, tx, cs, nsn (-sin), zoom, and the
//                          row's sn_dy, cs_dy (sin and cos times dy = y - cy
//                          - ty, y the luma row of the output's row, or of a
//                          chroma row's top-left samples);
//   splat(double)          that double in every lane;
//   plane(p)               its constants of source plane p, whose member
//                          `vector_ok` tells whether its loops may read it;
//   luma_vectors(j, m, plane, row), chroma_vectors(j, m, u, v, urow, vrow)
//                          which compute a row from its first sample in
//                          whole vector steps and return the first one they
//                          leave to the plain rules.
template <typename Version, typename Sample>
static inline void warp_vector_rows(const WarpJobOf<Sample> &j, int y_begin, int y_end) {
  typename Version::Map m;
  m.cx = Version::splat(j.cx);
  m.cy = Version::splat(j.cy);
  m.tx = Version::splat(j.tx);
  m.cs = Version::splat(j.cs);
  m.nsn = Version::splat(-j.sn);
  m.zoom = Version::splat(j.zoom);
  const auto ky = Version::plane(j.y);
  const auto ku = Version::plane(j.u);
  const auto kv = Version::plane(j.v);
  const auto at_row = [&](int y) {
    const double dy = static_cast<double>(y) - j.cy - j.ty;
    m.sn_dy = Version::splat(j.sn * dy);
    m.cs_dy = Version::splat(j.cs * dy);
  };
  warp_rows_with(
      j, y_begin, y_end,
      [&](int y) {
        Sample *row = j.y.dst + y * j.y.dst_stride;
        int x = 0;
        if (ky.vector_ok) {
          at_row(y);
          x = Version::luma_vectors(j, m, ky, row);
        }
        for (; x < j.dst_w; ++x) warp_luma_pixel(j, x, y, row);
      },
      [&](int jr) {
        Sample *urow = j.u.dst + jr * j.u.dst_stride;
        Sample *vrow = j.v.dst + jr * j.v.dst_stride;
        int i = 0;
        if (ku.vector_ok && kv.vector_ok) {
          at_row(2 * jr);
          i = Version::chroma_vectors(j, m, ku, kv, urow, vrow);
        }
        for (; i < j.dst_cw; ++i) warp_chroma_pixel(j, i, jr, urow, vrow);
      });
}
