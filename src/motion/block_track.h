// One 16x16 block followed from the current image into the previous one,
// to a fraction of a pixel.
#pragma once

#include "dsp/dsp_context.h"
#include "motion/pair_motion.h"

inline constexpr int kTrackBlock = 16;

// Where a block of the current image was found in the previous one: its
// centre (from the image centre) and its displacement d, in the convention
// of pair_motion.h.
struct BlockTrack {
  double px;
  double py;
  double dx;
  double dy;
  int block = -1;  // the block's place in the caller's grid
};

enum class TrackResult {
  Tracked,  // the block matched well; *track holds it
  Flat,     // too little texture (or only along one direction) to be located
  Lost,     // no good match near the prediction (a cut, an occlusion, a flash)
};

// Follows the block whose top-left sample is (bx, by) in `cur`: an exhaustive
// integer search of the SSD within `radius` of the predicted displacement,
// a quadratic fit of the cost around its minimum, then a few Lucas-Kanade
// steps with bilinear sampling, which remove the bias of the quadratic fit.
// The block must lie at least one sample inside `cur`.
TrackResult track_block(const LumaView &prev, const LumaView &cur, int bx, int by, double pred_dx,
                        double pred_dy, int radius, Ssd16Fn ssd, BlockTrack *track);

// One block of the current image, ready to be followed: its samples, their
// gradients and its structure tensor.
struct BlockPatch {
  static constexpr int kPixels = kTrackBlock * kTrackBlock;
  int bx = 0, by = 0;  // top-left sample in the current image
  double gx[kPixels];
  double gy[kPixels];
  double value[kPixels];
  double gxx = 0.0, gxy = 0.0, gyy = 0.0;  // structure tensor sums
  double variance_sum = 0.0;               // sum of squared deviations from the mean
};

// Prepares the block whose top-left sample is (bx, by) in `cur` (at least
// one sample inside it); false when it is flat: too little texture, or only
// along one direction, to be located.
bool prepare_block(const LumaView &cur, int bx, int by, BlockPatch *patch);

// track_block for a prepared, textured block.
TrackResult track_prepared(const LumaView &prev, const LumaView &cur, const BlockPatch &patch, double pred_dx,
                           double pred_dy, int radius, Ssd16Fn ssd, BlockTrack *track);
