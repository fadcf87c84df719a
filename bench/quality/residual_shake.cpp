#include "quality/residual_shake.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.141592653589793;
// How far the warp's centre (w / 2, h / 2) lies right of and below the
// picture's centre ((w - 1) / 2, (h - 1) / 2), on each axis.
constexpr double kCentreOffset = 0.5;

}  // namespace

// The clip generator shows, at the pixel p from the picture centre (pixel
// centres at i - (w - 1) / 2), the scene point P + G(theta) p, with
// G(t) = [[cos t, -sin t], [sin t, cos t]]. The warp takes the output pixel
// at index X from the source index zoom * R(a) (X - c - t) + c, with
// c = (w / 2, h / 2) and R(a) = G(-a). Its centre lies half a pixel right of
// and below the picture's: with h = (0.5, 0.5) and q = X - c + h the output
// pixel from the picture centre, the source pixel from the picture centre is
//   s = zoom * G(-a) (q - h - t) + h,
// so the output pixel q shows the scene point
//   P + G(theta) h - zoom * G(theta - a) (h + t) + zoom * G(theta - a) q:
// a view of that centre, turned by theta - a, magnified by 1 / zoom.
CameraPose output_view(const CameraPose &input, const FrameWarp &warp) {
  const double hx = kCentreOffset, hy = kCentreOffset;
  const double turn = input.angle - warp.angle;
  const double ci = std::cos(input.angle), si = std::sin(input.angle);
  const double co = std::cos(turn), so = std::sin(turn);
  const double ax = hx + warp.tx, ay = hy + warp.ty;
  return CameraPose{input.x + (ci * hx - si * hy) - warp.zoom * (co * ax - so * ay),
                    input.y + (si * hx + ci * hy) - warp.zoom * (so * ax + co * ay), turn};
}

std::vector<CameraPose> output_views(const std::vector<CameraPose> &input, const std::vector<FrameWarp> &warps) {
  std::vector<CameraPose> views;
  const std::size_t n = std::min(input.size(), warps.size());
  views.reserve(n);
  for (std::size_t i = 0; i < n; ++i) views.push_back(output_view(input[i], warps[i]));
  return views;
}

ShakeFigures residual_shake(const std::vector<CameraPose> &views, int window, int cut) {
  ShakeFigures figures;
  const int n = static_cast<int>(views.size());
  if (n == 0) return figures;
  const int radius = std::max(0, window / 2);
  double shift2 = 0.0, angle2 = 0.0;
  for (int i = 0; i < n; ++i) {
    // Near a cut the window stays within the frame's shot, narrowed on both
    // sides alike so that it stays centred: a steady pan up to the cut
    // leaves nothing. (At the clip's ends it is cut short on one side.)
    const int to_cut = cut <= 0 ? radius : i < cut ? cut - 1 - i : i - cut;
    const int r = std::min(radius, to_cut);
    const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
    double mx = 0.0, my = 0.0, ma = 0.0;
    for (int k = lo; k <= hi; ++k) {
      mx += views[k].x;
      my += views[k].y;
      ma += views[k].angle;
    }
    const double m = hi - lo + 1;
    const double dx = views[i].x - mx / m, dy = views[i].y - my / m, da = views[i].angle - ma / m;
    shift2 += dx * dx + dy * dy;
    angle2 += da * da;
  }
  figures.shift_px = std::sqrt(shift2 / n);
  figures.angle_deg = std::sqrt(angle2 / n) * kDegreesPerRadian;
  return figures;
}
