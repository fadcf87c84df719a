// The parameter record of the warp: everything a row of output needs,
// computed once per frame by warp_setup so that every version of the rows
// kernel starts from the same bits.
//
// Mapping of an output sample (x, y), with c = output size / 2:
//   d = (x, y) - c - (tx, ty); u = cos a * dx + sin a * dy; v = -sin a * dx + cos a * dy;
//   source = ((u + cx) - cx) * zoom + cx, ((v + cy) - cy) * zoom + cy.
// A positive tx moves the content right, ty down, angle turns it clockwise on
// the screen; a zoom below 1 enlarges it about the centre.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/plane_view.h"

// A sample position counts as inside the source when it lies within the
// plane's extent, 0 .. width and 0 .. height, give or take this rounding
// margin. Positions between the last sample and the far edge read the last
// sample (neighbours are clamped), so an identity warp reproduces the whole
// picture and a zoom that just covers the frame leaves no black line.
constexpr double kInsideMargin = 1e-6;

// The correction of one frame.
struct WarpParams {
  double tx, ty, angle, zoom;
};

struct WarpPlane {
  const std::uint8_t *src;
  std::ptrdiff_t src_stride;
  int w, h;           // source plane size
  double lo;          // -kInsideMargin
  double hi_x, hi_y;  // w + kInsideMargin, h + kInsideMargin
  std::uint8_t *dst;
  std::ptrdiff_t dst_stride;
  std::uint8_t fill;  // value of samples outside the source
};

struct WarpJob {
  double tx, ty, zoom;
  double sn, cs;  // sin and cos of the angle
  double cx, cy;  // output centre
  int dst_w, dst_h;
  int dst_cw, dst_ch;  // output chroma plane size
  WarpPlane y, u, v;
};

// The output's size is that of its luma plane; a chroma block samples its
// planes at half the luma-space position of its top-left luma sample.
WarpJob warp_setup(const ConstYuv420View &src, const Yuv420View &dst, const WarpParams &params);
