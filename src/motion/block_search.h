// Finds, for one block on its own, where it lies in the previous image to
// about a sample, however the rest of the picture moves: an exhaustive
// search at the pyramid's coarsest level, refined level by level.
#pragma once

#include "dsp/dsp_context.h"
#include "motion/luma_pyramid.h"

// Candidates searched each way at the coarsest level (every second one,
// then the best one's neighbours): with two halvings it reaches 32 samples
// of the image, with one 16.
inline constexpr int kCoarseRadius = 8;

struct BlockShift {
  int dx;
  int dy;
};

// The displacement (in the convention of pair_motion.h) of the 16x16 block
// whose top-left sample is (bx, by) at level 0 of `cur`, to within a sample
// or so: the displacement of least SSD of the block's surroundings at the
// coarsest level of the pyramids (the same size and depth), refined by +-2
// at each finer level but the last, which the sub-pixel tracker refines.
BlockShift search_block(const LumaPyramid &prev, const LumaPyramid &cur, int bx, int by, Ssd16Fn ssd);
