// Sub-pixel, rotation-true motion between two consecutive luma images, and
// which of the motions in them is the camera's.
//
// Every block of a grid is followed on its own, however far it moved (an
// image pyramid brings 32 samples of the image within reach of a small
// search), and refined below a sample. The blocks that agree on one
// similarity transform form a hypothesis; consensus fits taken one after
// another give the pair several (the background, an object moving on its
// own). Which one is the camera's is told over the whole clip
// (camera_choice.h): by how far its blocks spread over the picture, by the
// blocks that were background in the pair before, and by how smoothly the
// camera's motion goes on from pair to pair.
//
// Conventions are those of the block-matching estimator: a block of the
// current image at p (from the image centre) is found in the previous image
// at p + d(p); dx > 0 means the content moved left, a positive angle that it
// turned counter-clockwise on the screen.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp_context.h"
#include "motion/split_work.h"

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
  double confidence = 0.0;  // share of the textured blocks that agree with it, 0 .. 1
  int textured = 0;         // blocks with enough texture to be matched
  int inliers = 0;          // blocks that agree with it
  bool ok = false;          // false: no trustworthy motion (a cut, a flat or flashed frame)
};

// One motion that a group of blocks agrees on.
struct MotionHypothesis {
  double dx = 0.0, dy = 0.0, angle = 0.0, scale = 1.0;  // as in PairMotion
  int blocks = 0;        // blocks that agree with it
  double extent = 0.0;   // share of the grid's area that the box around its blocks covers, 0 .. 1
  int sides = 0;         // sides of the grid (0 .. 4) with two or more of its blocks in its outermost row or column
  double border = 0.0;   // share of the followed blocks of the grid's outermost ring that agree with it
  double outside = 0.0;  // share of its blocks outside the boxes around every other hypothesis's
};

// What a block of the grid did in a pair besides agreeing with hypothesis
// number 0, 1, ...
inline constexpr signed char kStrayBlock = -1;      // followed, but agrees with no hypothesis
inline constexpr signed char kUntrackedBlock = -2;  // flat, or not found again

// Everything one frame pair tells about its motions.
struct PairMeasurement {
  int width = 0, height = 0;   // the images'
  int textured = 0;            // blocks with enough texture to be matched
  std::vector<MotionHypothesis> hypotheses;  // the most blocks first
  std::vector<signed char> labels;           // per block of the grid, row by row
};

// Measures the motions from `prev` to `cur` (same size, at least 64 x 64).
// `before`, the measurement of the pair before (or null), keeps motions that
// were told apart there apart here. `ssd` is the block-cost kernel: the
// kernel table's when null (tests pass each version). The blocks are
// followed on the calling thread alone, or as `split` shares them out: the
// result is the same.
PairMeasurement measure_pair(const LumaView &prev, const LumaView &cur, const PairMeasurement *before = nullptr,
                             Ssd16Fn ssd = nullptr, SplitWork split = nullptr);

// The same measurement from the images' pyramids, each made once by
// build_measure_pyramid: an image of a clip is the current one of a pair and
// the previous one of the next, and its pyramid serves both.
struct LumaPyramid;
void build_measure_pyramid(const LumaView &image, LumaPyramid *pyramid);
PairMeasurement measure_pair(const LumaPyramid &prev, const LumaPyramid &cur, const PairMeasurement *before,
                             Ssd16Fn ssd, SplitWork split);

// The camera's motion of one pair seen alone (the clip's pairs are told
// together by choose_camera_motion).
PairMotion measure_pair_motion(const LumaView &prev, const LumaView &cur, Ssd16Fn ssd = nullptr);

// Size of the images the motion is measured on: the short side brought down
// to 512 (smaller videos keep their size), the other in proportion, even.
struct MeasureSize {
  int width;
  int height;
};
MeasureSize measurement_size(int width, int height);
