// Which of each frame pair's motions is the camera's, told over the whole
// clip: a large object moving before a plainer background may carry most
// of the textured blocks, so the count alone does not tell.
#pragma once

#include <vector>

#include "motion/pair_motion.h"

// The camera's motion in every pair (frame k - 1 to k for element k - 1),
// chosen among each pair's hypotheses as the path through the clip that
// scores best:
//   - each pair's choice by how far its blocks spread (the box around them,
//     and the sides of the picture they reach: a background shows around
//     whatever stands before it) and, less, by their share of the blocks;
//   - each step from one pair to the next by the blocks the two choices
//     share (blocks that were background stay background, those of another
//     motion do not become it) and by how far the motion jumps.
// A pair whose hypotheses are all too weak to trust (a cut, black or
// flashed frames) gets none: ok false, and the chain starts afresh after it.
// Pairs of different image sizes are told apart without the steps' terms.
//
// Pairs are added one by one as they are measured; only the last one's
// blocks are kept, and a few hundred bytes of every pair before it.
class CameraChoice {
 public:
  void add(PairMeasurement pair);
  // The pair added last (null before the first), for measuring the next.
  const PairMeasurement *last() const { return stages_.empty() ? nullptr : &last_; }
  // The best path's motions, one per pair added.
  std::vector<PairMotion> motions() const;

 private:
  // Per pair: its choices (the hypotheses, then "none"), the best total
  // score of a path ending in each, and the choice before it on that path.
  struct Stage {
    std::vector<PairMotion> choices;
    std::vector<double> best;
    std::vector<int> from;
  };
  std::vector<Stage> stages_;
  PairMeasurement last_;
};

// Whether a pair has any motion the choice may take for the camera's.
bool has_trusted_motion(const PairMeasurement &pair);

// All of a clip's pairs at once.
std::vector<PairMotion> choose_camera_motion(const std::vector<PairMeasurement> &pairs);
