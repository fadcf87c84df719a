// Luma sharpening in plain code.
#include <cstring>

#include "dsp/kernels_c.h"
#include "dsp/sharpen_pixel.h"

namespace {

// Copies rows [begin, end) of the scratch picture back into the plane, plane.width samples each,
// with each picture's own stride; since every output row reads the untouched plane, this runs only
// once all rows are sharpened.
template <typename Sample>
void copy_back(const PlaneOf<Sample> &plane, const PlaneOf<const Sample> &out, int begin, int end) {
  for (int y = begin; y < end; ++y)
    std::memcpy(plane.data + static_cast<std::ptrdiff_t>(y) * plane.stride,
                out.data + static_cast<std::ptrdiff_t>(y) * out.stride,
                static_cast<std::size_t>(plane.width) * sizeof(Sample));
}

}  // namespace

void sharpen_rows_c(const SharpenJob &job, int begin, int end) {
  sharpen_rows_with(
      [](const std::uint8_t *a, const std::uint8_t *b, const std::uint8_t *c, int width, std::uint8_t *o) {
        // Each byte is clamped to 0 .. 255, and sharpen_pixel repeats the edge column at x = 0 and
        // x = width - 1.
        for (int x = 0; x < width; ++x) o[x] = sharpen_pixel(a, b, c, x, width, 255);
      },
      job, begin, end);
}

void sharpen_rows16_c(const SharpenJob16 &job, int begin, int end) {
  sharpen_rows_with(
      [max = job.max_value](const std::uint16_t *a, const std::uint16_t *b, const std::uint16_t *c, int width,
                            std::uint16_t *o) {
        for (int x = 0; x < width; ++x) o[x] = sharpen_pixel(a, b, c, x, width, max);
      },
      job, begin, end);
}

void sharpen_copy_back(const PlaneView &plane, const ConstPlaneView &out, int begin, int end) {
  copy_back(plane, out, begin, end);
}

void sharpen_copy_back(const PlaneView16 &plane, const ConstPlaneView16 &out, int begin, int end) {
  copy_back(plane, out, begin, end);
}
