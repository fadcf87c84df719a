// Sub-pixel, rotation-true motion between two consecutive luma images, robust
// to a moving foreground: many 16x16 blocks are matched around a predicted
// motion, refined below a pixel, and one similarity transform is fitted to
// them by consensus and iteratively reweighted least squares.
//
// Conventions are those of the block-matching estimator: a block of the
// current image at p (from the image centre) is found in the previous image
// at p + d(p); dx > 0 means the content moved left, a positive angle that it
// turned counter-clockwise on the screen.
#pragma once

#include <cstdint>

#include "dsp/dsp_context.h"

// An 8-bit luma image, rows `stride` bytes apart.
struct LumaView {
  const std::uint8_t *data;
  int width;
  int height;
  int stride;
};

// A similarity motion between two images: the displacement at the image
// centre, the turn and the scale (1 = none).
struct PairMotion {
  double dx = 0.0;      // image pixels
  double dy = 0.0;
  double angle = 0.0;   // radians
  double scale = 1.0;
  double confidence = 0.0;  // share of the textured blocks that agree with the fit, 0 .. 1
  int textured = 0;         // blocks with enough texture to be matched
  int inliers = 0;          // blocks the fit kept
  bool ok = false;          // false: no trustworthy motion (a cut, a flat or flashed frame)
};

// The motion the search starts from (for instance the coarse analysis).
struct MotionGuess {
  double dx = 0.0;
  double dy = 0.0;
  double angle = 0.0;
};

// Measures the motion from `prev` to `cur` (same size, at least 64 x 64).
// `ssd` is the block-cost kernel: the kernel table's when null (tests pass
// each version).
PairMotion measure_pair_motion(const LumaView &prev, const LumaView &cur, const MotionGuess &guess,
                               Ssd16Fn ssd = nullptr);

// Size of the images the motion is measured on: the short side brought down
// to 512 (smaller videos keep their size), the other in proportion, even.
struct MeasureSize {
  int width;
  int height;
};
MeasureSize measurement_size(int width, int height);
