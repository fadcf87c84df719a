// How much of the picture a stabilization keeps and whether any frame shows
// the warp's fill, computed from the warps alone.
#pragma once

#include <vector>

#include "pipeline/frame_warp_hook.h"

struct Coverage {
  double kept = 1.0;        // the smallest zoom of any frame: one minus the crop
  int border_frames = 0;    // frames with a corner pixel sampled outside the source
  double worst_border_px = 0.0;  // how far outside the source the worst such corner samples, pixels
};

// A frame shows a border when the warp samples one of its corner pixels
// outside the source picture; the output is convex, so then and only then
// some pixel is filled. Inside is what the warp counts as inside: 0 .. width
// and 0 .. height, give or take 1e-6.
Coverage frame_coverage(const std::vector<FrameWarp> &warps, int width, int height);
