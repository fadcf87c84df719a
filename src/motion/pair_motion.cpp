// Sub-pixel, rotation-true motions between two consecutive luma images.
#include "motion/pair_motion.h"

#include <algorithm>
#include <cmath>

#include "motion/block_search.h"
#include "motion/block_track.h"
#include "motion/brightness_match.h"
#include "motion/camera_choice.h"
#include "motion/luma_pyramid.h"
#include "motion/motion_hypotheses.h"
#include "motion/similarity_fit.h"

namespace {

constexpr int kBorder = 8;         // samples kept free along the image's edges
constexpr int kBlockSpacing = 24;  // about one block per this many samples along a side,
constexpr int kBlocksAcrossShortSide = 16;  // and no more than this many across the short side
constexpr int kBlocksPerTask = 16;          // blocks a thread takes at a time
// A pair whose best motion has this share of the textured blocks is
// measured well enough as it is.
constexpr double kWellCarried = 0.5;
constexpr int kMaxBlocksPerSide = 36;
constexpr int kMinBlocks = 8;      // a hypothesis needs this many blocks
constexpr int kMaxHypotheses = 4;
constexpr int kRefineRadius = 2;   // of the sub-pixel tracker around the pyramid's displacement
constexpr int kRetrackRadius = 4;  // around a motion of the pair before, or none
constexpr int kPlainRadius = 8;    // of the tracker alone, for images too small for a pyramid
// The reach of the search, as a share of the image's short side: what the
// analysis's block matcher reaches (16 of 256 samples).
constexpr double kReach = 16.0 / 256.0;

// Evenly spread block positions along one side, about `spacing` apart.
std::vector<int> block_positions(int side, int spacing) {
  const int count = std::clamp(side / spacing, 3, kMaxBlocksPerSide);
  const int first = kBorder, last = side - kBorder - kTrackBlock;
  std::vector<int> at;
  if (last < first) return at;
  for (int i = 0; i < count; ++i) at.push_back(first + static_cast<int>((last - first) * (i + 0.5) / count));
  return at;
}

// Whether a block lies in the grid's outermost ring.
bool on_ring(const BlockTrack &t, double span_x, double span_y) {
  return std::fabs(t.px) >= 0.5 * span_x - 1.0 || std::fabs(t.py) >= 0.5 * span_y - 1.0;
}

// The box around a hypothesis's blocks.
struct Box {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  bool holds(const BlockTrack &t) const { return t.px >= x0 && t.px <= x1 && t.py >= y0 && t.py <= y1; }
};

Box box_of(const std::vector<BlockTrack> &tracks, const FoundHypothesis &found) {
  Box b;
  for (int i : found.members) {
    const BlockTrack &t = tracks[static_cast<std::size_t>(i)];
    b.x0 = std::min(b.x0, t.px);
    b.x1 = std::max(b.x1, t.px);
    b.y0 = std::min(b.y0, t.py);
    b.y1 = std::max(b.y1, t.py);
  }
  return b;
}

// Where hypothesis `k`'s blocks lie on the grid: the box around them, the
// sides they reach, their share of the outermost ring, and their share
// outside the boxes of the other hypotheses.
void place(const std::vector<BlockTrack> &tracks, const std::vector<FoundHypothesis> &found, std::size_t k,
           double span_x, double span_y, MotionHypothesis *h) {
  std::vector<Box> boxes;
  for (const FoundHypothesis &f : found) boxes.push_back(box_of(tracks, f));
  const Box &own = boxes[k];
  h->extent = span_x > 0.0 && span_y > 0.0
                  ? std::clamp((own.x1 - own.x0) * (own.y1 - own.y0) / (span_x * span_y), 0.0, 1.0)
                  : 0.0;
  int near[4] = {0, 0, 0, 0};  // left, right, top, bottom
  int ring = 0, outside = 0;
  for (int i : found[k].members) {
    const BlockTrack &t = tracks[static_cast<std::size_t>(i)];
    // The grid's centres run from -span / 2 to span / 2.
    near[0] += t.px <= -0.5 * span_x + 1.0;
    near[1] += t.px >= 0.5 * span_x - 1.0;
    near[2] += t.py <= -0.5 * span_y + 1.0;
    near[3] += t.py >= 0.5 * span_y - 1.0;
    ring += on_ring(t, span_x, span_y);
    bool in_other = false;
    for (std::size_t o = 0; o < boxes.size() && !in_other; ++o) in_other = o != k && boxes[o].holds(t);
    outside += !in_other;
  }
  h->sides = 0;
  for (int side : near) h->sides += side >= 2;
  int followed = 0;
  for (const BlockTrack &t : tracks) followed += on_ring(t, span_x, span_y);
  h->border = followed > 0 ? static_cast<double>(ring) / followed : 0.0;
  h->outside = found[k].members.empty() ? 0.0 : static_cast<double>(outside) / found[k].members.size();
}

// The similarity of a hypothesis measured before.
Similarity similarity_of(const MotionHypothesis &h) {
  return Similarity{h.dx, h.dy, h.scale * std::sin(h.angle), h.scale * std::cos(h.angle) - 1.0};
}

MotionHypothesis hypothesis_of(const FoundHypothesis &found) {
  MotionHypothesis h;
  const double c = 1.0 + found.model.b;
  h.dx = found.model.tx;
  h.dy = found.model.ty;
  h.angle = std::atan2(found.model.a, c);
  h.scale = std::hypot(c, found.model.a);
  h.blocks = static_cast<int>(found.members.size());
  return h;
}

// Following every block of the grid, in two passes that a caller may split
// between threads (each block's outcome has a place of its own).
struct BlockPasses {
  LumaView prev, cur;
  const LumaPyramid *prev_levels = nullptr, *cur_levels = nullptr;
  bool searched = false;  // the pyramid has levels to search
  Ssd16Fn ssd = nullptr;
  std::vector<int> xs, ys;
  enum State : unsigned char { kFlat, kLost, kTracked };
  std::vector<State> states;
  std::vector<BlockTrack> tracks;  // per block, valid when tracked
  // Where the second pass looks for a block its own search lost: the
  // displacement of each motion at the block, and how far around it.
  std::vector<std::pair<Similarity, int>> predictions;

  int blocks() const { return static_cast<int>(xs.size() * ys.size()); }
  int bx(int block) const { return xs[static_cast<std::size_t>(block) % xs.size()]; }
  int by(int block) const { return ys[static_cast<std::size_t>(block) / xs.size()]; }

  void search(int block) {
    BlockPatch patch;
    const std::size_t b = static_cast<std::size_t>(block);
    states[b] = kFlat;
    if (!prepare_block(cur, bx(block), by(block), &patch)) return;
    const BlockShift start =
        searched ? search_block(*prev_levels, *cur_levels, bx(block), by(block), ssd) : BlockShift{0, 0};
    states[b] = track_prepared(prev, cur, patch, start.dx, start.dy, searched ? kRefineRadius : kPlainRadius, ssd,
                               &tracks[b]) == TrackResult::Tracked
                    ? kTracked
                    : kLost;
  }

  void retrack(int block) {
    const std::size_t b = static_cast<std::size_t>(block);
    if (states[b] != kLost) return;
    BlockPatch patch;
    prepare_block(cur, bx(block), by(block), &patch);
    const double px = bx(block) + 0.5 * (kTrackBlock - 1) - 0.5 * (cur.width - 1);
    const double py = by(block) + 0.5 * (kTrackBlock - 1) - 0.5 * (cur.height - 1);
    std::vector<std::pair<double, double>> tried;
    for (const auto &[m, radius] : predictions) {
      const double dx = m.tx + m.b * px - m.a * py, dy = m.ty + m.a * px + m.b * py;
      bool again = false;
      for (const auto &[tx, ty] : tried) again = again || (std::fabs(tx - dx) < 1.0 && std::fabs(ty - dy) < 1.0);
      if (again) continue;
      tried.emplace_back(dx, dy);
      if (track_prepared(prev, cur, patch, dx, dy, radius, ssd, &tracks[b]) == TrackResult::Tracked) {
        states[b] = kTracked;
        return;
      }
    }
  }

  // Runs one pass over every block, split as the caller wants.
  template <void (BlockPasses::*Pass)(int)>
  void run(SplitWork split) {
    auto range = [](const void *arg, int begin, int end) {
      auto *passes = static_cast<BlockPasses *>(const_cast<void *>(arg));
      for (int block = begin; block < end; ++block) (passes->*Pass)(block);
    };
    if (split != nullptr)
      split(range, this, blocks(), kBlocksPerTask);
    else
      range(this, 0, blocks());
  }

  // The tracked blocks, in the grid's order.
  std::vector<BlockTrack> tracked() const {
    std::vector<BlockTrack> out;
    for (int block = 0; block < blocks(); ++block) {
      if (states[static_cast<std::size_t>(block)] != kTracked) continue;
      BlockTrack t = tracks[static_cast<std::size_t>(block)];
      t.block = block;
      out.push_back(t);
    }
    return out;
  }
};

// The motions of one pair of images as they are.
PairMeasurement measure_images(const LumaPyramid &prev_levels, const LumaPyramid &cur_levels,
                               const PairMeasurement *before, Ssd16Fn ssd, SplitWork split) {
  const LumaView &cur = cur_levels.levels.front();
  PairMeasurement out;
  out.width = cur.width;
  out.height = cur.height;
  BlockPasses passes;
  passes.ssd = ssd;
  passes.prev = prev_levels.levels.front();
  passes.cur = cur;
  passes.prev_levels = &prev_levels;
  passes.cur_levels = &cur_levels;
  passes.searched = cur_levels.levels.size() > 1;

  const int spacing = std::max(kBlockSpacing, std::min(cur.width, cur.height) / kBlocksAcrossShortSide);
  passes.xs = block_positions(cur.width, spacing);
  passes.ys = block_positions(cur.height, spacing);
  const std::vector<int> &xs = passes.xs, &ys = passes.ys;
  if (xs.empty() || ys.empty()) return out;
  out.labels.assign(xs.size() * ys.size(), kUntrackedBlock);
  passes.states.assign(out.labels.size(), BlockPasses::kFlat);
  passes.tracks.assign(out.labels.size(), BlockTrack{});
  passes.run<&BlockPasses::search>(split);
  for (BlockPasses::State state : passes.states) out.textured += state != BlockPasses::kFlat;
  std::vector<BlockTrack> tracks = passes.tracked();

  const std::vector<signed char> no_history;
  const std::vector<signed char> &history =
      before != nullptr && before->labels.size() == out.labels.size() ? before->labels : no_history;
  auto hypotheses = [&] {
    return split_by_history(tracks, find_hypotheses(tracks, kMaxHypotheses, kMinBlocks), history, kMinBlocks);
  };
  // A block beside a larger, richer motion is found at the coarse levels
  // with it, whose pixels fill most of its surroundings there: such blocks
  // are looked for again where each motion found puts them, then where the
  // motions of the pair before and a still camera would (a little wider:
  // those motions may have changed since).
  std::vector<FoundHypothesis> found = hypotheses();
  for (const FoundHypothesis &h : found) passes.predictions.emplace_back(h.model, kRefineRadius);
  if (before != nullptr)
    for (const MotionHypothesis &h : before->hypotheses)
      passes.predictions.emplace_back(similarity_of(h), kRetrackRadius);
  passes.predictions.emplace_back(Similarity{}, kRetrackRadius);
  const std::size_t followed = tracks.size();
  passes.run<&BlockPasses::retrack>(split);
  tracks = passes.tracked();
  if (tracks.size() != followed) found = hypotheses();
  for (const BlockTrack &t : tracks) out.labels[static_cast<std::size_t>(t.block)] = kStrayBlock;
  const double span_x = xs.back() - xs.front(), span_y = ys.back() - ys.front();
  for (std::size_t k = 0; k < found.size(); ++k) {
    const auto number = static_cast<signed char>(k);
    MotionHypothesis motion = hypothesis_of(found[k]);
    place(tracks, found, k, span_x, span_y, &motion);
    for (int i : found[k].members) out.labels[static_cast<std::size_t>(tracks[static_cast<std::size_t>(i)].block)] = number;
    out.hypotheses.push_back(motion);
  }
  return out;
}

// The share of the textured blocks the best-carried motion has.
double carried(const PairMeasurement &m) {
  if (m.textured == 0 || m.hypotheses.empty()) return 0.0;
  return static_cast<double>(m.hypotheses.front().blocks) / m.textured;
}

}  // namespace

void build_measure_pyramid(const LumaView &image, LumaPyramid *pyramid) {
  build_luma_pyramid(image, pyramid_halvings(kReach * std::min(image.width, image.height), kCoarseRadius), pyramid);
}

PairMeasurement measure_pair(const LumaView &prev, const LumaView &cur, const PairMeasurement *before, Ssd16Fn ssd,
                             SplitWork split) {
  LumaPyramid prev_levels, cur_levels;
  build_measure_pyramid(prev, &prev_levels);
  build_measure_pyramid(cur, &cur_levels);
  return measure_pair(prev_levels, cur_levels, before, ssd, split);
}

PairMeasurement measure_pair(const LumaPyramid &prev_levels, const LumaPyramid &cur_levels,
                             const PairMeasurement *before, Ssd16Fn ssd, SplitWork split) {
  if (ssd == nullptr) ssd = dsp_context().ssd16;
  PairMeasurement plain = measure_images(prev_levels, cur_levels, before, ssd, split);
  // Within a fade or a flash the blocks are compared at the same brightness
  // and contrast: the flatter image's raised to the other's. A large, bright
  // object that comes into view or leaves it changes the picture's levels as
  // much, so the images are taken as they are first, and brought to the same
  // levels only when few of their blocks agree on a motion.
  if (carried(plain) >= kWellCarried) return plain;
  LumaView matched_prev = prev_levels.levels.front(), matched_cur = cur_levels.levels.front();
  std::vector<std::uint8_t> storage;
  if (!match_brightness(matched_prev, matched_cur, storage)) return plain;
  LumaPyramid matched_prev_levels, matched_cur_levels;
  build_measure_pyramid(matched_prev, &matched_prev_levels);
  build_measure_pyramid(matched_cur, &matched_cur_levels);
  PairMeasurement matched = measure_images(matched_prev_levels, matched_cur_levels, before, ssd, split);
  return carried(matched) > carried(plain) ? matched : plain;
}

PairMotion measure_pair_motion(const LumaView &prev, const LumaView &cur, Ssd16Fn ssd) {
  return choose_camera_motion({measure_pair(prev, cur, nullptr, ssd, nullptr)}).front();
}

MeasureSize measurement_size(int width, int height) {
  const int short_side = std::min(width, height);
  if (short_side <= 512) return MeasureSize{width, height};
  const double f = 512.0 / short_side;
  auto side = [f](int s) { return std::max(64, static_cast<int>(s * f) & ~1); };
  return MeasureSize{side(width), side(height)};
}
