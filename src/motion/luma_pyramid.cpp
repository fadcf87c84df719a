// A luma image and its successive halvings.
#include "motion/luma_pyramid.h"

// Each halving doubles the search's reach at the coarsest level, up to 8 halvings. For example,
// reach 30 with radius 4 gives 4, 8, 16, 32, so 3 halvings; a radius already at or past the reach
// gives 0.
int pyramid_halvings(double reach, int radius) {
  int halvings = 0;
  while (static_cast<double>(radius) * (1 << halvings) < reach && halvings < 8) ++halvings;
  return halvings;
}

void build_luma_pyramid(const LumaView &image, int halvings, LumaPyramid *pyramid, Halve2x2Fn halve) {
  if (halve == nullptr) halve = dsp_context().halve2x2;
  // Resetting the levels to the image alone while only resizing storage keeps the buffers of the
  // frame before for reuse.
  pyramid->levels.assign(1, image);
  pyramid->storage.resize(static_cast<std::size_t>(halvings));
  for (int level = 0; level < halvings; ++level) {
    const LumaView &below = pyramid->levels.back();
    const int w = below.width / 2, h = below.height / 2;
    // An image too small to halve again stops the pyramid early, so it can have fewer than
    // halvings + 1 levels.
    if (w < 1 || h < 1) break;
    std::vector<std::uint8_t> &bytes = pyramid->storage[static_cast<std::size_t>(level)];
    bytes.resize(static_cast<std::size_t>(w) * h);
    halve(ConstPlaneView{below.data, below.stride, below.width, below.height}, PlaneView{bytes.data(), w, w, h});
    pyramid->levels.push_back(LumaView{bytes.data(), w, h, w});
  }
}
