// Which x86 version of each kernel the table holds for each instruction set.
#include "dsp/x86/kernels_x86.h"

// Later blocks overwrite earlier ones: with all three flags, sad32 ends as the AVX-512 version
// while boxblur3 and halve2x2 keep SSE2. Entries whose flags are unset keep what c already held.
void dsp_init_x86(DspContext *c, unsigned flags) {
  if (flags & kDspSse2) {
    c->sad32 = sad32_sse2;
    c->ssd16 = ssd16_sse2;
    c->boxblur3 = boxblur3_sse2;
    c->halve2x2 = halve2x2_sse2;
    c->warp_rows = warp_rows_sse2;
    c->warp_rows16 = warp_rows16_sse2;
    c->sharpen_rows = sharpen_rows_sse2;
    c->sharpen_rows16 = sharpen_rows16_sse2;
  }
  if (flags & kDspAvx2) {
    c->sad32 = sad32_avx2;
    c->ssd16 = ssd16_avx2;
    c->warp_rows = warp_rows_avx2;
    c->warp_rows16 = warp_rows16_avx2;
    c->sharpen_rows = sharpen_rows_avx2;
    c->sharpen_rows16 = sharpen_rows16_avx2;
  }
  if (flags & kDspAvx512) {
    c->sad32 = sad32_avx512;
    c->warp_rows = warp_rows_avx512;
    c->warp_rows16 = warp_rows16_avx512;
  }
}
