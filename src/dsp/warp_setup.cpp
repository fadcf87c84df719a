// Per-frame constants of the warp, computed once for all versions.
#include <cmath>

#include "dsp/sample_depth.h"
#include "dsp/warp_job.h"

namespace {

// Builds one plane's warp description from its source and destination views, with fill as the
// value for positions that land outside the source.
template <typename Sample>
WarpPlaneOf<Sample> plane(const PlaneOf<const Sample> &src, const PlaneOf<Sample> &dst, Sample fill) {
  WarpPlaneOf<Sample> p{};
  p.src = src.data;
  p.src_stride = src.stride;
  const int w = src.width, h = src.height;
  p.w = w;
  p.h = h;
  // A usable plane accepts positions up to kInsideMargin beyond each edge: a 640 x 480 plane takes
  // x from -kInsideMargin to 640 + kInsideMargin and y up to 480 + kInsideMargin.
  if (w > 0 && h > 0 && src.data != nullptr) {
    p.lo = -kInsideMargin;
    p.hi_x = static_cast<double>(w) + kInsideMargin;
    p.hi_y = static_cast<double>(h) + kInsideMargin;
  } else {
    // An empty source plane: no position is inside (lo above hi).
    p.lo = 1.0;
    p.hi_x = 0.0;
    p.hi_y = 0.0;
  }
  p.dst = dst.data;
  p.dst_stride = dst.stride;
  p.fill = fill;
  return p;
}

template <typename Sample>
WarpJobOf<Sample> setup(const Yuv420Of<const Sample> &src, const Yuv420Of<Sample> &dst, const WarpParams &params,
                        Sample neutral_chroma) {
  WarpJobOf<Sample> j{};
  j.tx = params.tx;
  j.ty = params.ty;
  j.zoom = params.zoom;
  // One combined sine-and-cosine evaluation per frame.
  double sn = 0.0, cs = 1.0;
  ::sincos(params.angle, &sn, &cs);
  j.sn = sn;
  j.cs = cs;
  const int dst_w = dst.y.width, dst_h = dst.y.height;
  // Negative destination sizes become 0 rows and columns, so the row kernels have nothing to
  // write.
  j.dst_w = dst_w > 0 ? dst_w : 0;
  j.dst_h = dst_h > 0 ? dst_h : 0;
  // The centre is half the raw size: width 1920 gives cx = 960.0, width 5 gives 2.5.
  j.cx = static_cast<double>(dst_w) * 0.5;
  j.cy = static_cast<double>(dst_h) * 0.5;
  // Chroma planes are half the luma size, rounded down: 1921 columns give 960.
  j.dst_cw = j.dst_w / 2;
  j.dst_ch = j.dst_h / 2;
  // Luma outside the source becomes 0; U and V take the neutral chroma value instead.
  j.y = plane<Sample>(src.y, dst.y, 0);
  j.u = plane<Sample>(src.u, dst.u, neutral_chroma);
  j.v = plane<Sample>(src.v, dst.v, neutral_chroma);
  return j;
}

}  // namespace

WarpJob warp_setup(const ConstYuv420View &src, const Yuv420View &dst, const WarpParams &params) {
  // For 8-bit samples the neutral chroma value is 128.
  return setup<std::uint8_t>(src, dst, params, 128);
}

WarpJob16 warp_setup16(const ConstYuv420View16 &src, const Yuv420View16 &dst, const WarpParams &params,
                       int depth) {
  return setup<std::uint16_t>(src, dst, params, depth_neutral_chroma(depth));
}
