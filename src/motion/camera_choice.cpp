// Which of each frame pair's motions is the camera's.
#include "motion/camera_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Scores of one pair's choice.
constexpr double kExtentWeight = 1.0;  // times the share of the grid's area its blocks span
constexpr double kSidesWeight = 0.5;   // times the share of the four sides it reaches
constexpr double kBorderWeight = 1.5;  // times its share of the followed blocks of the outermost ring
constexpr double kOutsideWeight = 2.0; // times the share of its blocks outside the others' boxes
constexpr double kShareWeight = 0.2;   // times its share of the textured blocks
// The score of choosing no motion for a pair: above that of a small patch
// of blocks that happen to agree, below that of anything that spans the
// picture.
constexpr double kNoneScore = 0.35;
// A hypothesis is trusted with at least this share of the textured blocks.
constexpr double kMinShare = 0.08;

// Scores of the step between two pairs' choices.
constexpr double kMaskWeight = 0.5;    // times (shared - foreign) / blocks seen in both
constexpr int kMinSeen = 3;            // blocks seen in both pairs for the mask to count
constexpr double kJumpWeight = 0.5;    // at most, for a jump of kJumpScale or more
constexpr double kJumpScale = 0.05;    // of the image's short side

bool trusted(const PairMeasurement &pair, const MotionHypothesis &h) {
  return h.blocks >= 1 && h.blocks >= kMinShare * pair.textured;
}

double pair_score(const PairMeasurement &pair, const MotionHypothesis &h) {
  const double share = pair.textured > 0 ? static_cast<double>(h.blocks) / pair.textured : 0.0;
  return kExtentWeight * h.extent + kSidesWeight * h.sides / 4.0 + kBorderWeight * h.border +
         kOutsideWeight * h.outside + kShareWeight * share;
}

// The displacement a hypothesis gives the point (x, y) from the image centre.
void displacement(const MotionHypothesis &h, double x, double y, double *dx, double *dy) {
  const double c = h.scale * std::cos(h.angle) - 1.0, s = h.scale * std::sin(h.angle);
  *dx = h.dx + c * x - s * y;
  *dy = h.dy + s * x + c * y;
}

// The largest difference of the two motions' displacements over the
// picture's corners.
double jump(const MotionHypothesis &a, const MotionHypothesis &b, int width, int height) {
  double largest = 0.0;
  for (double x : {-0.5 * width, 0.5 * width}) {
    for (double y : {-0.5 * height, 0.5 * height}) {
      double ax, ay, bx, by;
      displacement(a, x, y, &ax, &ay);
      displacement(b, x, y, &bx, &by);
      largest = std::max(largest, std::hypot(ax - bx, ay - by));
    }
  }
  return largest;
}

double step_score(const PairMeasurement &before, int i, const PairMeasurement &after, int j) {
  if (before.width != after.width || before.height != after.height || before.labels.size() != after.labels.size())
    return 0.0;
  int shared = 0, foreign = 0;
  for (std::size_t b = 0; b < after.labels.size(); ++b) {
    if (after.labels[b] != j || before.labels[b] == kUntrackedBlock) continue;
    if (before.labels[b] == i)
      ++shared;
    else
      ++foreign;
  }
  double score = 0.0;
  if (shared + foreign >= kMinSeen) score += kMaskWeight * (shared - foreign) / (shared + foreign);
  const double scale = kJumpScale * std::min(after.width, after.height);
  score -= kJumpWeight * std::min(1.0, jump(before.hypotheses[i], after.hypotheses[j], after.width, after.height) / scale);
  return score;
}

PairMotion motion_of(const PairMeasurement &pair, int chosen) {
  PairMotion m;
  m.textured = pair.textured;
  if (chosen < 0) return m;
  const MotionHypothesis &h = pair.hypotheses[static_cast<std::size_t>(chosen)];
  m.dx = h.dx;
  m.dy = h.dy;
  m.angle = h.angle;
  m.scale = h.scale;
  m.inliers = h.blocks;
  m.confidence = pair.textured > 0 ? static_cast<double>(h.blocks) / pair.textured : 0.0;
  m.ok = true;
  return m;
}

constexpr double kUnreached = -std::numeric_limits<double>::infinity();

}  // namespace

bool has_trusted_motion(const PairMeasurement &pair) {
  for (const MotionHypothesis &h : pair.hypotheses)
    if (trusted(pair, h) && pair_score(pair, h) > kNoneScore) return true;
  return false;
}

void CameraChoice::add(PairMeasurement pair) {
  const int count = static_cast<int>(pair.hypotheses.size());
  Stage stage;
  stage.best.assign(static_cast<std::size_t>(count) + 1, kUnreached);
  stage.from.assign(static_cast<std::size_t>(count) + 1, -1);
  for (int j = 0; j <= count; ++j) stage.choices.push_back(motion_of(pair, j == count ? -1 : j));
  const Stage *previous = stages_.empty() ? nullptr : &stages_.back();
  for (int j = 0; j <= count; ++j) {
    const bool none = j == count;
    if (!none && !trusted(pair, pair.hypotheses[static_cast<std::size_t>(j)])) continue;
    const double own = none ? kNoneScore : pair_score(pair, pair.hypotheses[static_cast<std::size_t>(j)]);
    double before = 0.0;
    int arg = -1;
    if (previous != nullptr) {
      const int previous_none = static_cast<int>(previous->best.size()) - 1;
      before = kUnreached;
      for (int i = 0; i <= previous_none; ++i) {
        const double reached = previous->best[static_cast<std::size_t>(i)];
        if (reached == kUnreached) continue;
        const double total = reached + (none || i == previous_none ? 0.0 : step_score(last_, i, pair, j));
        if (total > before) {
          before = total;
          arg = i;
        }
      }
    }
    stage.best[static_cast<std::size_t>(j)] = own + before;
    stage.from[static_cast<std::size_t>(j)] = arg;
  }
  stages_.push_back(std::move(stage));
  last_ = std::move(pair);
}

std::vector<PairMotion> CameraChoice::motions() const {
  std::vector<PairMotion> out(stages_.size());
  if (stages_.empty()) return out;
  const std::vector<double> &last = stages_.back().best;
  int state = static_cast<int>(std::max_element(last.begin(), last.end()) - last.begin());
  for (std::size_t k = stages_.size(); k-- > 0;) {
    out[k] = stages_[k].choices[static_cast<std::size_t>(state)];
    state = stages_[k].from[static_cast<std::size_t>(state)];
  }
  return out;
}

std::vector<PairMotion> choose_camera_motion(const std::vector<PairMeasurement> &pairs) {
  CameraChoice choice;
  for (const PairMeasurement &pair : pairs) choice.add(pair);
  return choice.motions();
}
