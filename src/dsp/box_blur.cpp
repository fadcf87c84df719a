// 3x3 box blur applied to every analysis image before it is compared, in
// plain code. Rows outside the image are left out (the first and last rows
// sum only six samples), columns outside are replaced by the edge column; the
// sum is always divided by 9. The darkening of the first and last rows is the
// same in both frames of a pair, so it does not bias the matching.
#include "dsp/box_blur_frame.h"
#include "dsp/kernels_c.h"

void boxblur3_c(const PlaneView &image) {
  boxblur3_with([](const std::uint8_t *, int, std::uint16_t *) { return 1; },
                [](const std::uint16_t *, const std::uint16_t *, const std::uint16_t *, int, std::uint8_t *) {
                  return 0;
                },
                image);
}
