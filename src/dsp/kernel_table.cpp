// Filling the kernel table: the C versions, then the x86 ones.
#include "dsp/dsp_context.h"

#include "dsp/kernels_c.h"
// VS_DSP_X86_64: the build compiled dsp/x86/ (x86-64 targets only).
#if defined(VS_DSP_X86_64)
#include "dsp/x86/kernels_x86.h"
#include "platform/cpu.h"
#endif

unsigned dsp_cpu_flags() {
#if defined(VS_DSP_X86_64)
  unsigned flags = kDspSse2;  // part of x86-64
  // The AVX-512 files are built with AVX2 and FMA too (and the compiler
  // takes AVX-512 F to imply AVX2): they need both checks.
  if (cpu_has_avx2()) {
    flags |= kDspAvx2;
    if (cpu_has_avx512bw()) flags |= kDspAvx512;
  }
  return flags;
#else
  return 0;
#endif
}

void dsp_init(DspContext *c, unsigned allowed) {
  c->sad32 = sad32_c;
  c->ssd16 = ssd16_c;
  c->boxblur3 = boxblur3_c;
  c->warp_rows = warp_rows_c;
  c->sharpen_rows = sharpen_rows_c;
  c->warp_rows16 = warp_rows16_c;
  c->sharpen_rows16 = sharpen_rows16_c;
#if defined(VS_DSP_X86_64)
  dsp_init_x86(c, allowed & dsp_cpu_flags());
#else
  (void)allowed;
#endif
}

const DspContext &dsp_context() {
  static const DspContext context = [] {
    DspContext c{};
    dsp_init(&c, kDspAll);
    return c;
  }();
  return context;
}
