// The different motions within one frame pair: the camera's (the
// background's) and those of things that move on their own. Consensus fits
// taken one after another, each on the blocks the ones before left.
#pragma once

#include <vector>

#include "motion/similarity_fit.h"

struct FoundHypothesis {
  Similarity model;
  double cut = 0.0;          // residual below which a block agrees with it, pixels
  std::vector<int> members;  // indices into the tracks of the blocks that agree with it
};

// At most `max_count` hypotheses, each carried by at least `min_blocks`
// blocks, the most blocks first. A block belongs to the first hypothesis
// it agrees with; blocks near a hypothesis but not quite within its cut are
// left out of the later ones, so that no shadow of a motion is found twice.
std::vector<FoundHypothesis> find_hypotheses(const std::vector<BlockTrack> &tracks, int max_count, int min_blocks);

// Splits every hypothesis whose blocks belonged to different motions in the
// pair before (history[block]: the number of the motion the block agreed
// with there, or negative): two motions that differ by less than the blocks
// can tell within one pair, an object that drifts slowly against the
// background, stay apart once they were told apart. Each part of at least
// `min_blocks` blocks is fitted on its own; a block goes to the part it came
// from while it fits it, else to the part it fits best (or to none).
std::vector<FoundHypothesis> split_by_history(const std::vector<BlockTrack> &tracks,
                                              const std::vector<FoundHypothesis> &found,
                                              const std::vector<signed char> &history, int min_blocks);
