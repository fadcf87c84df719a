// The 2x2 mean that builds each level of the motion measurement's image
// pyramid from the one below, in plain code.
#include "dsp/halve_row.h"
#include "dsp/kernels_c.h"

void halve2x2_c(const ConstPlaneView &src, const PlaneView &dst) {
  for (int y = 0; y < dst.height; ++y) {
    const std::uint8_t *a = src.data + static_cast<std::ptrdiff_t>(2 * y) * src.stride;
    halve_row_tail(a, a + src.stride, 0, dst.width, dst.data + static_cast<std::ptrdiff_t>(y) * dst.stride);
  }
}
