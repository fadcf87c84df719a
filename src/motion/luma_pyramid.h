// A luma image and its successive halvings: a displacement of many samples
// is a few at a coarse level, where a small search finds it, and each finer
// level refines it.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsp_context.h"
#include "motion/pair_motion.h"

struct LumaPyramid {
  std::vector<LumaView> levels;  // levels[0] is the image itself (not owned); each next one half as large
  std::vector<std::vector<std::uint8_t>> storage;  // levels 1 and up, packed
};

// The halvings after which a search of +-`radius` samples at the coarsest
// level reaches at least `reach` samples of the image.
int pyramid_halvings(double reach, int radius);

// Makes `image` level 0 of *pyramid and adds `halvings` levels, each the 2x2
// mean of the one below (the kernel table's when `halve` is null). Reuses
// the pyramid's storage, so one pyramid serves frame after frame.
void build_luma_pyramid(const LumaView &image, int halvings, LumaPyramid *pyramid, Halve2x2Fn halve = nullptr);
