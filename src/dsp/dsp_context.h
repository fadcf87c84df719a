// The kernel table: one record of function pointers for every pixel kernel,
// filled with the plain C versions first and then overridden by the vector
// versions of the instruction sets that are both allowed and run by this
// CPU. Every version of a kernel gives the same bytes; they differ only in
// speed. Threading is not the table's business: row kernels take a row
// range, and pipeline/threaded_kernels.h splits a frame's rows.
#pragma once

#include <cstdint>

#include "dsp/plane_view.h"
#include "dsp/sharpen_job.h"
#include "dsp/warp_job.h"

// Sum of absolute differences of one 32x32 block: `prev` and `cur` point at
// the block's top-left samples, both images have row stride `stride`.
using Sad32Fn = std::uint64_t (*)(const std::uint8_t *prev, const std::uint8_t *cur, int stride);
// Sum of squared differences of one 16x16 block: `prev` and `cur` point at
// the block's top-left samples, the two images have their own row strides.
// At most 256 * 255^2, so 32 bits hold it.
using Ssd16Fn = std::uint32_t (*)(const std::uint8_t *prev, int prev_stride, const std::uint8_t *cur,
                                  int cur_stride);
// 3x3 box blur in place: the taken samples summed and divided by 9 (rows
// outside the image are left out, columns outside repeat the edge one).
using BoxBlur3Fn = void (*)(const PlaneView &image);
// Output luma rows [begin, end) of a warp and the chroma rows of the even
// luma rows among them.
using WarpRowsFn = void (*)(const WarpJob &job, int begin, int end);
// Sharpened rows [begin, end): p + trunc(0.6 * (8p - neighbours) + 0.5),
// clamped, edges repeated.
using SharpenRowsFn = void (*)(const SharpenJob &job, int begin, int end);
// The same two on pictures of 16-bit samples (9 to 16 bits per sample): the
// same arithmetic at the samples' own depth, sharpened values clamped to
// 0 .. job.max_value.
using WarpRows16Fn = void (*)(const WarpJob16 &job, int begin, int end);
using SharpenRows16Fn = void (*)(const SharpenJob16 &job, int begin, int end);

struct DspContext {
  Sad32Fn sad32;
  Ssd16Fn ssd16;
  BoxBlur3Fn boxblur3;
  WarpRowsFn warp_rows;
  SharpenRowsFn sharpen_rows;
  WarpRows16Fn warp_rows16;
  SharpenRows16Fn sharpen_rows16;
};

// Instruction sets a table may use; a version also uses those before it.
enum DspFlag : unsigned {
  kDspSse2 = 1u << 0,
  kDspAvx2 = 1u << 1,
  kDspAvx512 = 1u << 2,  // AVX-512 F and BW
  kDspAll = ~0u,
};

// The instruction sets of this CPU that the table knows (none on a build
// for another architecture).
unsigned dsp_cpu_flags();

// Fills c with the C versions, then with the vector versions of the
// instruction sets in `allowed` that this CPU runs. Tests and benchmarks
// force a version with `allowed`.
void dsp_init(DspContext *c, unsigned allowed);

// The fastest table for this CPU, built on first use and read-only
// afterwards; all jobs share it.
const DspContext &dsp_context();
