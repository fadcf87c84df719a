// The warps every vector version of a warp kernel is compared on with the C
// version, for bytes and 16-bit samples alike.
#pragma once

#include <vector>

#include "dsp/warp_job.h"
#include "guarded_picture.h"

struct WarpCase {
  int sw, sh, dw, dh;  // source and output luma sizes
  int pad_y, pad_c;    // guard samples around the source's rows
  unsigned seed;       // of the source's random samples (the same for a size's cases)
  double tx, ty, angle, zoom;
};

// Random corrections and zooms on sizes from 2 x 2 up to a few hundred
// samples (smaller than a vector, odd, sources and outputs of different
// sizes, large enough for the row executor to split rows, rows one sample
// short of a whole number of vectors), with identity, large shifts, exact and
// arbitrary turns, whole and half pixel shifts, mirroring, shrinking,
// positions far beyond int range and non-finite input.
const std::vector<WarpCase> &warp_cases();

// Shifts in steps of 0.05 and zooms whose source positions land on
// multiples of 0.05 (no turn), for a 96 x 64 picture of samples in steps of
// 5: sums that land exactly on a rounding boundary in exact arithmetic, so
// the truncation depends on the last bit. They catch a version that adds or
// multiplies in another order.
struct RoundingCase {
  double tx, ty, zoom;
};
const std::vector<RoundingCase> &rounding_cases();

// The benchmarks' frame: 1920 x 1080, textured (smooth waves plus a little
// noise, like footage rather than white noise, which no interpolation cares
// about), and its warp: a turn, a shift and zoom 0.9.
const GuardedPicture &warp_bench_source();
constexpr WarpParams kBenchWarp{12.25, -7.5, 0.02, 0.9};
