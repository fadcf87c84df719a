// Sub-pixel, rotation-true motion between two consecutive luma images.
#include "motion/pair_motion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "motion/block_track.h"
#include "motion/brightness_match.h"
#include "motion/similarity_fit.h"

namespace {

constexpr int kSearchRadius = 4;   // pixels around the predicted displacement
constexpr int kBorder = 8;         // samples kept free along the image's edges
constexpr int kMinInliers = 8;
// A pair is trusted when at least this share of its textured blocks agree
// with one motion: a moving foreground is a minority, a cut leaves few.
constexpr double kMinAgreement = 0.3;

// Evenly spread block positions along one side: about one block per 40
// samples, between 3 and 24.
std::vector<int> block_positions(int side) {
  const int count = std::clamp(side / 40, 3, 24);
  const int first = kBorder, last = side - kBorder - kTrackBlock;
  std::vector<int> at;
  if (last < first) return at;
  for (int i = 0; i < count; ++i) at.push_back(first + static_cast<int>((last - first) * (i + 0.5) / count));
  return at;
}

}  // namespace

PairMotion measure_pair_motion(const LumaView &given_prev, const LumaView &given_cur, const MotionGuess &guess,
                               Ssd16Fn ssd) {
  PairMotion out;
  if (ssd == nullptr) ssd = dsp_context().ssd16;
  // Within a fade the blocks are compared at the same brightness and
  // contrast: the flatter image's raised to the other's.
  std::vector<std::uint8_t> matched;
  LumaView prev = given_prev, cur = given_cur;
  match_brightness(prev, cur, matched);
  std::vector<BlockTrack> tracks;
  const double cx = 0.5 * (cur.width - 1), cy = 0.5 * (cur.height - 1);
  for (int by : block_positions(cur.height)) {
    for (int bx : block_positions(cur.width)) {
      // The guess's displacement at this block's centre.
      const double px = bx + 0.5 * (kTrackBlock - 1) - cx, py = by + 0.5 * (kTrackBlock - 1) - cy;
      const double pdx = guess.dx - guess.angle * py, pdy = guess.dy + guess.angle * px;
      BlockTrack t{};
      TrackResult r = track_block(prev, cur, bx, by, pdx, pdy, kSearchRadius, ssd, &t);
      if (r == TrackResult::Flat) continue;
      ++out.textured;
      if (r == TrackResult::Tracked) tracks.push_back(t);
    }
  }
  const SimilarityFit fit = fit_similarity(tracks, Similarity{guess.dx, guess.dy, guess.angle, 0.0});
  out.inliers = fit.inliers;
  out.confidence = out.textured > 0 ? static_cast<double>(fit.inliers) / out.textured : 0.0;
  out.ok = fit.inliers >= kMinInliers && out.confidence >= kMinAgreement;
  if (!out.ok) return out;
  const double c = 1.0 + fit.model.b;
  out.dx = fit.model.tx;
  out.dy = fit.model.ty;
  out.angle = std::atan2(fit.model.a, c);
  out.scale = std::hypot(c, fit.model.a);
  return out;
}

MeasureSize measurement_size(int width, int height) {
  const int short_side = std::min(width, height);
  if (short_side <= 512) return MeasureSize{width, height};
  const double f = 512.0 / short_side;
  auto side = [f](int s) { return std::max(64, static_cast<int>(s * f) & ~1); };
  return MeasureSize{side(width), side(height)};
}
