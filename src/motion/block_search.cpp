// One block's displacement found level by level down an image pyramid.
#include "motion/block_search.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "motion/block_track.h"

namespace {

constexpr int kFineRadius = 2;  // at each level below the coarsest

// The 16x16 patch of one level around the block and the displacements that
// keep its match inside the previous image.
struct Patch {
  int x, y;                  // top-left sample of the patch at this level
  int lo_x, hi_x, lo_y, hi_y;  // allowed displacements
};

Patch patch_at(const LumaView &level, int factor, int bx, int by) {
  // The block's centre at level 0, then at this level (sample centres at i + 0.5).
  const double cx = (bx + 0.5 * kTrackBlock) / factor - 0.5, cy = (by + 0.5 * kTrackBlock) / factor - 0.5;
  Patch p{};
  p.x = std::clamp(static_cast<int>(cx - 0.5 * (kTrackBlock - 1) + 0.5), 0, level.width - kTrackBlock);
  p.y = std::clamp(static_cast<int>(cy - 0.5 * (kTrackBlock - 1) + 0.5), 0, level.height - kTrackBlock);
  p.lo_x = -p.x;
  p.hi_x = level.width - kTrackBlock - p.x;
  p.lo_y = -p.y;
  p.hi_y = level.height - kTrackBlock - p.y;
  return p;
}

struct Search {
  const LumaView &prev;
  const LumaView &cur;
  const Patch &patch;
  Ssd16Fn ssd;
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  int best_dx = 0, best_dy = 0;

  void try_at(int dx, int dy) {
    if (dx < patch.lo_x || dx > patch.hi_x || dy < patch.lo_y || dy > patch.hi_y) return;
    const std::uint8_t *a = prev.data + static_cast<std::ptrdiff_t>(patch.y + dy) * prev.stride + patch.x + dx;
    const std::uint8_t *b = cur.data + static_cast<std::ptrdiff_t>(patch.y) * cur.stride + patch.x;
    const std::uint32_t cost = ssd(a, prev.stride, b, cur.stride);
    if (cost < best) {
      best = cost;
      best_dx = dx;
      best_dy = dy;
    }
  }
  void around(int cx, int cy, int radius, int step) {
    for (int dy = cy - radius; dy <= cy + radius; dy += step)
      for (int dx = cx - radius; dx <= cx + radius; dx += step) try_at(dx, dy);
  }
};

}  // namespace

BlockShift search_block(const LumaPyramid &prev, const LumaPyramid &cur, int bx, int by, Ssd16Fn ssd) {
  // The coarsest level that still holds a patch.
  int top = static_cast<int>(std::min(prev.levels.size(), cur.levels.size())) - 1;
  while (top > 0 && (cur.levels[top].width < kTrackBlock || cur.levels[top].height < kTrackBlock)) --top;
  int dx = 0, dy = 0;
  for (int level = top; level >= 1; --level) {
    const LumaView &p = prev.levels[level], &c = cur.levels[level];
    const Patch patch = patch_at(c, 1 << level, bx, by);
    Search search{p, c, patch, ssd};
    if (level == top) {
      search.around(0, 0, kCoarseRadius, 2);
      search.around(search.best_dx, search.best_dy, 1, 1);
    } else {
      search.around(2 * dx, 2 * dy, kFineRadius, 1);
    }
    if (search.best == std::numeric_limits<std::uint32_t>::max()) return BlockShift{2 * dx, 2 * dy};
    dx = search.best_dx;
    dy = search.best_dy;
  }
  return top >= 1 ? BlockShift{2 * dx, 2 * dy} : BlockShift{0, 0};
}
