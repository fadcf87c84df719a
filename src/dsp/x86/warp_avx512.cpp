// The warp with AVX-512 F and BW, for bytes and 16-bit samples alike: eight
// doubles per vector, sixteen samples per step, the last step of a row stored
// under a mask. Every lane evaluates exactly the operations of the plain
// version in the same order (no FMA: the file is built with contraction off),
// so the samples are the same. The 2 x 2 neighbourhoods of sixteen
// consecutive outputs usually lie in a window of 32 columns of three source
// rows, loaded as 16-bit words (bytes widened) and picked out with word
// permutes; elsewhere (steep turns, picture edges) they are gathered. The
// AVX2 version (warp_avx2.cpp) explains the window in detail.
#include "dsp/x86/avx512_intrinsics.h"
#include "dsp/x86/kernels_x86.h"
#include "dsp/x86/warp_vector.h"

// Everything is inlined into the row loops: the per-step state is larger than
// the register file, and calls would spill it through memory twice.
#define VS_INLINE __attribute__((always_inline)) inline

namespace {

// The mapping's constants in every lane (see warp_vector_rows).
struct MapConsts {
  __m512d cx, cy, tx, cs, nsn, zoom;
  __m512d sn_dy, cs_dy;
};

// Source plane constants for the vector fetch.
struct PlaneConsts {
  __m512d lo, hi_x, hi_y, fill;
  __m512i wm1, hm1, stride;
  __m512i last_start;  // the last index a 4-byte gather may start at
  int w, h;
  std::ptrdiff_t stride_i;
  bool vector_ok;
};

// The interpolation geometry of sixteen positions (two halves of eight) on
// one source plane size, shared by U and V.
struct Geometry {
  __m512d w00[2], w10[2], w01[2], w11[2];
  __m512d sx[2], sy[2];
  // floor(sx), floor(sy) as ints (INT_MIN where out of int range or NaN)
  __m512i x0, y0;
};

// The four neighbours of sixteen lanes as 32-bit integers.
struct Neighbours {
  __m512i p00, p10, p01, p11;
};

template <typename Sample>
PlaneConsts plane_consts(const WarpPlaneOf<Sample> &p) {
  PlaneConsts k{};
  k.lo = _mm512_set1_pd(p.lo);
  k.hi_x = _mm512_set1_pd(p.hi_x);
  k.hi_y = _mm512_set1_pd(p.hi_y);
  k.fill = _mm512_set1_pd(static_cast<double>(p.fill));
  k.wm1 = _mm512_set1_epi32(p.w - 1);
  k.hm1 = _mm512_set1_epi32(p.h - 1);
  k.w = p.w;
  k.h = p.h;
  k.stride_i = p.src_stride;
  const WarpGatherLimits limits = warp_gather_limits(p);
  k.vector_ok = limits.vector_ok;
  k.stride = _mm512_set1_epi32(limits.stride);
  k.last_start = _mm512_set1_epi32(limits.last_start);
  return k;
}

// sx, sy of eight lanes; xmc holds x - cx, exact (whole or half numbers).
VS_INLINE void map8(const MapConsts &k, __m512d xmc, __m512d *sx, __m512d *sy) {
  const __m512d dx = _mm512_sub_pd(xmc, k.tx);
  const __m512d u = _mm512_add_pd(_mm512_mul_pd(k.cs, dx), k.sn_dy);
  const __m512d v = _mm512_add_pd(_mm512_mul_pd(k.nsn, dx), k.cs_dy);
  const __m512d rx = _mm512_add_pd(u, k.cx);
  const __m512d ry = _mm512_add_pd(v, k.cy);
  *sx = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(rx, k.cx), k.zoom), k.cx);
  *sy = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(ry, k.cy), k.zoom), k.cy);
}

// Ordered comparisons: a NaN position is outside.
VS_INLINE __mmask8 inside8(const PlaneConsts &k, __m512d sx, __m512d sy) {
  return static_cast<__mmask8>(
      _mm512_cmp_pd_mask(sx, k.lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(sx, k.hi_x, _CMP_LE_OQ) &
      _mm512_cmp_pd_mask(sy, k.lo, _CMP_GE_OQ) & _mm512_cmp_pd_mask(sy, k.hi_y, _CMP_LE_OQ));
}

VS_INLINE __m512i clamp16(__m512i v, __m512i hi) {
  return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), hi);
}

VS_INLINE __m512i join(__m256i lo, __m256i hi) { return _mm512_inserti64x4(_mm512_zextsi256_si512(lo), hi, 1); }

VS_INLINE void geometry(const __m512d sx[2], const __m512d sy[2], Geometry *g) {
  const __m512d one = _mm512_set1_pd(1.0);
  __m256i x0[2], y0[2];
  for (int h = 0; h < 2; ++h) {
    g->sx[h] = sx[h];
    g->sy[h] = sy[h];
    const __m512d flx = _mm512_roundscale_pd(sx[h], _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d fly = _mm512_roundscale_pd(sy[h], _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d fx = _mm512_sub_pd(sx[h], flx);
    const __m512d fy = _mm512_sub_pd(sy[h], fly);
    const __m512d omfx = _mm512_sub_pd(one, fx);
    const __m512d omfy = _mm512_sub_pd(one, fy);
    g->w00[h] = _mm512_mul_pd(omfx, omfy);
    g->w10[h] = _mm512_mul_pd(omfy, fx);
    g->w01[h] = _mm512_mul_pd(omfx, fy);
    g->w11[h] = _mm512_mul_pd(fx, fy);
    x0[h] = _mm512_cvttpd_epi32(flx);
    y0[h] = _mm512_cvttpd_epi32(fly);
  }
  g->x0 = join(x0[0], x0[1]);
  g->y0 = join(y0[0], y0[1]);
}

// The samples at offsets a and a + d (d = 0 or 1; dbits = d << kWarpBitsShift) of
// src, for sixteen lanes. The gather reads four bytes from min(a, last_start)
// so it never leaves the plane.
template <typename Sample>
VS_INLINE void fetch_pair(const Sample *src, __m512i a, __m512i dbits, __m512i last_start, __m512i *first,
                          __m512i *second) {
  const __m512i low = _mm512_set1_epi32((1 << (1 << kWarpBitsShift<Sample>)) - 1);
  const __m512i base = _mm512_min_epi32(a, last_start);
  const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(a, base), kWarpBitsShift<Sample>);
  const __m512i word = _mm512_i32gather_epi32(base, src, static_cast<int>(sizeof(Sample)));
  const __m512i t = _mm512_srlv_epi32(word, shift);
  *first = _mm512_and_si512(t, low);
  *second = _mm512_and_si512(_mm512_srlv_epi32(t, dbits), low);
}

// Anywhere: the neighbours clamped to the plane, gathered. A position out of
// int range (or NaN) has INT_MIN and clamps to 0: an outside lane still
// addresses a real sample, whose value the fill replaces.
template <typename Sample>
VS_INLINE void fetch_gather(const Sample *src, const PlaneConsts &k, const Geometry &g, Neighbours *n) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i c0 = clamp16(g.x0, k.wm1);
  const __m512i c1 = clamp16(_mm512_add_epi32(g.x0, one), k.wm1);
  const __m512i r0 = clamp16(g.y0, k.hm1);
  const __m512i r1 = clamp16(_mm512_add_epi32(g.y0, one), k.hm1);
  const __m512i dbits = _mm512_slli_epi32(_mm512_sub_epi32(c1, c0), kWarpBitsShift<Sample>);
  fetch_pair(src, _mm512_add_epi32(_mm512_mullo_epi32(r0, k.stride), c0), dbits, k.last_start, &n->p00, &n->p10);
  fetch_pair(src, _mm512_add_epi32(_mm512_mullo_epi32(r1, k.stride), c0), dbits, k.last_start, &n->p01, &n->p11);
}

VS_INLINE int lane0(__m512i v) { return _mm_cvtsi128_si32(_mm512_castsi512_si128(v)); }
VS_INLINE int lane15(__m512i v) { return _mm_extract_epi32(_mm512_extracti32x4_epi32(v, 3), 3); }

// 32 samples of a row as 16-bit words.
VS_INLINE __m512i load_words(const std::uint16_t *p) { return _mm512_loadu_si512(p); }
VS_INLINE __m512i load_words(const std::uint8_t *p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
}

// The usual case (warp_window): the sixteen neighbourhoods lie within 32
// columns from `base` and three rows from `ylo`, read with one load of 32
// samples per row and one word permute of two rows per neighbour. The
// window ends at least one column right of every lane's left neighbour, so
// its right one is still in it.
template <typename Sample>
VS_INLINE bool fetch_window(const Sample *src, const PlaneConsts &k, const Geometry &g, Neighbours *n) {
  int base, ylo;
  if (!warp_window(lane0(g.x0), lane15(g.x0), lane0(g.y0), lane15(g.y0), k.w, k.h, 32, 32, &base, &ylo))
    return false;
  // A lane's upper neighbours come from row ylo, or from ylo + 1 where its
  // upper row is that one: as word permutes of two rows take words 0-31
  // from the first and 32-63 from the second, such lanes add 32 to their
  // index. The indices sit in the low word of each 32-bit lane and the
  // permutes zero the high words, so the neighbours come out as 32-bit
  // integers.
  const __m512i left = _mm512_sub_epi32(g.x0, _mm512_set1_epi32(base));
  const __mmask16 down = _mm512_cmpgt_epi32_mask(g.y0, _mm512_set1_epi32(ylo));
  const __m512i at_left = _mm512_mask_add_epi32(left, down, left, _mm512_set1_epi32(32));
  const __m512i at_right = _mm512_add_epi32(at_left, _mm512_set1_epi32(1));
  const Sample *rows[3];
  warp_window_rows(src, k.stride_i, k.h, base, ylo, rows);
  const __m512i r0 = load_words(rows[0]), r1 = load_words(rows[1]), r2 = load_words(rows[2]);
  const __mmask32 low_words = 0x55555555u;
  n->p00 = _mm512_maskz_permutex2var_epi16(low_words, r0, at_left, r1);
  n->p10 = _mm512_maskz_permutex2var_epi16(low_words, r0, at_right, r1);
  n->p01 = _mm512_maskz_permutex2var_epi16(low_words, r1, at_left, r2);
  n->p11 = _mm512_maskz_permutex2var_epi16(low_words, r1, at_right, r2);
  return true;
}

VS_INLINE __m512d half_pd(__m512i v, int h) {
  return _mm512_cvtepi32_pd(h ? _mm512_extracti64x4_epi64(v, 1) : _mm512_castsi512_si256(v));
}

// Sixteen values of 0 .. 255 (of 0 .. 65535) in 32-bit lanes, stored as
// samples at out[0 .. n - 1] (n <= 16; the lanes beyond are not stored).
VS_INLINE void store16(__m512i values, int n, std::uint8_t *out) {
  const __mmask64 store = n >= 16 ? 0xffffu : (1u << n) - 1u;
  _mm512_mask_storeu_epi8(out, store, _mm512_zextsi128_si512(_mm512_cvtepi32_epi8(values)));
}

VS_INLINE void store16(__m512i values, int n, std::uint16_t *out) {
  const __mmask32 store = n >= 16 ? 0xffffu : (1u << n) - 1u;
  _mm512_mask_storeu_epi16(out, store, _mm512_zextsi256_si512(_mm512_cvtepi32_epi16(values)));
}

// Sixteen interpolated samples of one plane, stored at out[0 .. n - 1]
// (n <= 16; the lanes beyond are computed but not stored).
template <typename Sample>
VS_INLINE void fetch16(const Sample *src, const PlaneConsts &k, const Geometry &g, Sample *out, int n_out) {
  Neighbours n;
  // The window holds only positions inside the picture; elsewhere some lanes
  // may be outside and take the fill.
  const bool all_inside = fetch_window(src, k, g, &n);
  if (!all_inside) fetch_gather(src, k, g, &n);
  __m256i res[2];
  const __m512d half = _mm512_set1_pd(0.5);
  for (int h = 0; h < 2; ++h) {
    __m512d value = _mm512_mul_pd(half_pd(n.p00, h), g.w00[h]);
    value = _mm512_add_pd(value, _mm512_mul_pd(half_pd(n.p10, h), g.w10[h]));
    value = _mm512_add_pd(value, _mm512_mul_pd(half_pd(n.p01, h), g.w01[h]));
    value = _mm512_add_pd(value, _mm512_mul_pd(half_pd(n.p11, h), g.w11[h]));
    value = _mm512_add_pd(value, half);
    if (!all_inside) value = _mm512_mask_blend_pd(inside8(k, g.sx[h], g.sy[h]), k.fill, value);
    res[h] = _mm512_cvttpd_epi32(value);
  }
  store16(join(res[0], res[1]), n_out, out);
}

// The version for warp_vector_rows: sixteen samples a step, the last step
// of a row stored under a mask, so the vectors finish every row they start.
struct Avx512 {
  using Map = MapConsts;

  static __m512d splat(double v) { return _mm512_set1_pd(v); }
  template <typename Sample>
  static PlaneConsts plane(const WarpPlaneOf<Sample> &p) {
    return plane_consts(p);
  }

  // The geometry of the step whose lanes have x - cx = xmc, xmc + step,
  // ..., 15 steps on (step 1 for luma, 2 for chroma, whose positions are
  // halved).
  VS_INLINE static Geometry step_geometry(const Map &m, __m512d xmc, double step, bool chroma) {
    __m512d sx[2], sy[2];
    map8(m, xmc, &sx[0], &sy[0]);
    map8(m, _mm512_add_pd(xmc, _mm512_set1_pd(8 * step)), &sx[1], &sy[1]);
    if (chroma) {
      // Chroma-plane position: half the luma-space one (see warp_chroma_pos).
      const __m512d half = _mm512_set1_pd(0.5);
      for (int h = 0; h < 2; ++h) {
        sx[h] = _mm512_mul_pd(sx[h], half);
        sy[h] = _mm512_mul_pd(sy[h], half);
      }
    }
    Geometry g;
    geometry(sx, sy, &g);
    return g;
  }

  // Sixteen-output steps along a row of n: x - cx of the first step's lanes
  // is xmc0 + 0, step, ..., 15 step, and advances by whole numbers (always
  // exact).
  template <typename Fetch>
  VS_INLINE static void row_steps(const Map &m, double xmc0, double step, bool chroma, int n, Fetch fetch) {
    const __m512d advance = _mm512_set1_pd(16 * step);
    __m512d xmc =
        _mm512_add_pd(_mm512_mul_pd(_mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_pd(step)),
                      _mm512_set1_pd(xmc0));
    warp_steps(
        n, 16, true,
        [&] {
          const Geometry g = step_geometry(m, xmc, step, chroma);
          xmc = _mm512_add_pd(xmc, advance);
          return g;
        },
        [&](const Geometry &g, int x) { fetch(g, x, n - x); });
  }

  template <typename Sample>
  static int luma_vectors(const WarpJobOf<Sample> &j, const Map &m, const PlaneConsts &k, Sample *row) {
    row_steps(m, -j.cx, 1.0, false, j.dst_w,
              [&](const Geometry &g, int x, int left) { fetch16(j.y.src, k, g, row + x, left); });
    return j.dst_w;
  }

  // The blocks' top-left luma columns are 2i .. 2i + 30.
  template <typename Sample>
  static int chroma_vectors(const WarpJobOf<Sample> &j, const Map &m, const PlaneConsts &ku, const PlaneConsts &kv,
                            Sample *urow, Sample *vrow) {
    row_steps(m, -j.cx, 2.0, true, j.dst_cw, [&](const Geometry &g, int i, int left) {
      // U and V have the same size, so the same geometry; only the strides differ.
      fetch16(j.u.src, ku, g, urow + i, left);
      fetch16(j.v.src, kv, g, vrow + i, left);
    });
    return j.dst_cw;
  }
};

}  // namespace

void warp_rows_avx512(const WarpJob &j, int y_begin, int y_end) { warp_vector_rows<Avx512>(j, y_begin, y_end); }

void warp_rows16_avx512(const WarpJob16 &j, int y_begin, int y_end) {
  warp_vector_rows<Avx512>(j, y_begin, y_end);
}
