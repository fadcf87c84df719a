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

// One plane of the warp, for samples of type Sample (bytes, or 16-bit words
// of a deeper picture).
template <typename Sample>
struct WarpPlaneOf {
  const Sample *src;
  std::ptrdiff_t src_stride;  // in samples, as every stride here
  int w, h;           // source plane size
  double lo;          // -kInsideMargin
  double hi_x, hi_y;  // w + kInsideMargin, h + kInsideMargin
  Sample *dst;
  std::ptrdiff_t dst_stride;
  Sample fill;  // value of samples outside the source
};

template <typename Sample>
struct WarpJobOf {
  double tx, ty, zoom;
  double sn, cs;  // sin and cos of the angle
  double cx, cy;  // output centre
  int dst_w, dst_h;
  int dst_cw, dst_ch;  // output chroma plane size
  WarpPlaneOf<Sample> y, u, v;
};

using WarpPlane = WarpPlaneOf<std::uint8_t>;
using WarpJob = WarpJobOf<std::uint8_t>;
using WarpJob16 = WarpJobOf<std::uint16_t>;

// The output's size is that of its luma plane; a chroma block samples its
// planes at half the luma-space position of its top-left luma sample.
// Outside the source, luma is 0 (black) and chroma 128 (no colour).
WarpJob warp_setup(const ConstYuv420View &src, const Yuv420View &dst, const WarpParams &params);

// The same for pictures of 16-bit samples of `depth` bits (dsp/sample_depth.h):
// the same positions and weights, the fill black and chroma 1 << (depth - 1).
// The interpolated value needs no clamping (the weights sum to 1), so samples
// keep their depth.
WarpJob16 warp_setup16(const ConstYuv420View16 &src, const Yuv420View16 &dst, const WarpParams &params,
                       int depth);
