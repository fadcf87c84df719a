// The warp and sharpening of whole frames with whichever row kernels a table
// holds, the rows of a large picture split between the calling thread and
// the process's one helper thread (pipeline/row_executor.h). Rows are
// independent (each output sample depends only on the source), so the bytes
// are those of the kernel run over all rows at once.
#pragma once

#include "dsp/dsp_context.h"

// Bilinear warp of src into dst (dst's luma size is the output's). A source
// position is inside when it lies within the plane's extent, 0 .. width and
// 0 .. height (give or take 1e-6), its neighbours clamped to the last
// sample, so an identity warp reproduces the picture; samples outside are
// black (luma 0, chroma 128).
void warp_frame(const DspContext &dsp, const ConstYuv420View &src, const Yuv420View &dst,
                const WarpParams &params);

// Sharpens the plane in place: p + 0.6 * (8p - neighbours), clamped. Nothing
// happens when the scratch picture cannot be allocated.
void sharpen_frame(const DspContext &dsp, const PlaneView &plane);

// The same two on pictures of 16-bit samples of `depth` bits (9 to 16; see
// dsp/sample_depth.h): the same positions, weights and rounding at the
// samples' own depth, the fill black (0) with chroma 1 << (depth - 1), the
// sharpened values clamped to 0 .. (1 << depth) - 1.
void warp_frame16(const DspContext &dsp, const ConstYuv420View16 &src, const Yuv420View16 &dst,
                  const WarpParams &params, int depth);
void sharpen_frame16(const DspContext &dsp, const PlaneView16 &plane, int depth);
