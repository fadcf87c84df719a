// Luma sharpening in plain code.
#include <cstring>

#include "dsp/kernels_c.h"
#include "dsp/sharpen_pixel.h"

void sharpen_rows_c(const SharpenJob &job, int begin, int end) {
  sharpen_rows_with(
      [](const std::uint8_t *a, const std::uint8_t *b, const std::uint8_t *c, int width, std::uint8_t *o) {
        for (int x = 0; x < width; ++x) o[x] = sharpen_pixel(a, b, c, x, width);
      },
      job, begin, end);
}

void sharpen_copy_back(const PlaneView &plane, const ConstPlaneView &out, int begin, int end) {
  for (int y = begin; y < end; ++y)
    std::memcpy(plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride,
                out.data + static_cast<std::ptrdiff_t>(y) * out.stride, static_cast<std::size_t>(plane.width));
}
