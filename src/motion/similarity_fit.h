// Robust fit of one similarity motion to block displacements.
#pragma once

#include <vector>

#include "motion/block_track.h"

// d(p) = (tx + b px - a py, ty + a px + b py): a turn of about a and a scale
// of about 1 + b around the image centre, then the shift t.
struct Similarity {
  double tx = 0.0;
  double ty = 0.0;
  double a = 0.0;
  double b = 0.0;
};

struct SimilarityFit {
  Similarity model;
  int inliers = 0;    // blocks within the final threshold of the model
  double cut = 0.0;   // that threshold, pixels: a block whose residual is below it agrees
};

// How far a block's displacement lies from the model's, pixels.
double similarity_residual(const Similarity &m, const BlockTrack &t);

// A consensus of block pairs (the guess among the candidates) picks the
// model that fits the most blocks closely (squared residuals, each capped at
// a pixel's square); Tukey-weighted least squares then refine it
// on those blocks, so a moving foreground keeps no weight. The pair choice
// is seeded: the same tracks give the same fit.
SimilarityFit fit_similarity(const std::vector<BlockTrack> &tracks, const Similarity &guess);
