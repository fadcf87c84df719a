// The warp with AVX2, for bytes and 16-bit samples alike: four doubles per
// vector, eight samples per step. Every lane evaluates exactly the operations
// of the plain version in the same order (no FMA: the file is built with
// contraction off), so the samples are the same. The 2 x 2 neighbourhoods of
// eight consecutive outputs usually lie in a window of 16 columns of three
// source rows and are picked out with shuffles; elsewhere (steep turns,
// picture edges) they are gathered.
#include <immintrin.h>

#include "dsp/x86/kernels_x86.h"
#include "dsp/x86/warp_vector.h"

// Everything is inlined into the row loops: the per-step state is larger than
// the register file, and calls would spill it through memory twice.
#define VS_INLINE __attribute__((always_inline)) inline

namespace {

// The mapping's constants in every lane (see warp_vector_rows).
struct MapConsts {
  __m256d cx, cy, tx, cs, nsn, zoom;
  __m256d sn_dy, cs_dy;
};

// Source plane constants for the vector fetch.
struct PlaneConsts {
  __m256d lo, hi_x, hi_y, fill;
  __m128i wm1, hm1, stride;
  __m256i last_start;  // the last index a 4-byte gather may start at
  int w, h;
  std::ptrdiff_t stride_i;
  bool vector_ok;
};

// The interpolation geometry of eight positions (two halves of four) on one
// source plane size, shared by U and V.
struct Geometry {
  __m256d w00[2], w10[2], w01[2], w11[2];
  __m256d sx[2], sy[2];
  // floor(sx), floor(sy) as ints (INT_MIN where out of int range or NaN)
  __m128i x0[2], y0[2];
};

// The four neighbours of eight lanes as 32-bit integers.
struct Neighbours {
  __m256i p00, p10, p01, p11;
};

template <typename Sample>
PlaneConsts plane_consts(const WarpPlaneOf<Sample> &p) {
  PlaneConsts k{};
  k.lo = _mm256_set1_pd(p.lo);
  k.hi_x = _mm256_set1_pd(p.hi_x);
  k.hi_y = _mm256_set1_pd(p.hi_y);
  k.fill = _mm256_set1_pd(static_cast<double>(p.fill));
  k.wm1 = _mm_set1_epi32(p.w - 1);
  k.hm1 = _mm_set1_epi32(p.h - 1);
  k.w = p.w;
  k.h = p.h;
  k.stride_i = p.src_stride;
  const WarpGatherLimits limits = warp_gather_limits(p);
  k.vector_ok = limits.vector_ok;
  k.stride = _mm_set1_epi32(limits.stride);
  k.last_start = _mm256_set1_epi32(limits.last_start);
  return k;
}

// sx, sy of four lanes; xmc holds x - cx, exact (whole or half numbers).
VS_INLINE void map4(const MapConsts &k, __m256d xmc, __m256d *sx, __m256d *sy) {
  const __m256d dx = _mm256_sub_pd(xmc, k.tx);
  const __m256d u = _mm256_add_pd(_mm256_mul_pd(k.cs, dx), k.sn_dy);
  const __m256d v = _mm256_add_pd(_mm256_mul_pd(k.nsn, dx), k.cs_dy);
  const __m256d rx = _mm256_add_pd(u, k.cx);
  const __m256d ry = _mm256_add_pd(v, k.cy);
  *sx = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(rx, k.cx), k.zoom), k.cx);
  *sy = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(ry, k.cy), k.zoom), k.cy);
}

// Ordered comparisons: a NaN position is outside.
VS_INLINE __m256d inside4(const PlaneConsts &k, __m256d sx, __m256d sy) {
  return _mm256_and_pd(
      _mm256_and_pd(_mm256_cmp_pd(sx, k.lo, _CMP_GE_OQ), _mm256_cmp_pd(sx, k.hi_x, _CMP_LE_OQ)),
      _mm256_and_pd(_mm256_cmp_pd(sy, k.lo, _CMP_GE_OQ), _mm256_cmp_pd(sy, k.hi_y, _CMP_LE_OQ)));
}

VS_INLINE __m128i clamp4(__m128i v, __m128i hi) {
  return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), hi);
}

VS_INLINE void geometry_half(__m256d sx, __m256d sy, Geometry *g, int h) {
  const __m256d one = _mm256_set1_pd(1.0);
  g->sx[h] = sx;
  g->sy[h] = sy;
  const __m256d flx = _mm256_floor_pd(sx);
  const __m256d fly = _mm256_floor_pd(sy);
  const __m256d fx = _mm256_sub_pd(sx, flx);
  const __m256d fy = _mm256_sub_pd(sy, fly);
  const __m256d omfx = _mm256_sub_pd(one, fx);
  const __m256d omfy = _mm256_sub_pd(one, fy);
  g->w00[h] = _mm256_mul_pd(omfx, omfy);
  g->w10[h] = _mm256_mul_pd(omfy, fx);
  g->w01[h] = _mm256_mul_pd(omfx, fy);
  g->w11[h] = _mm256_mul_pd(fx, fy);
  g->x0[h] = _mm256_cvttpd_epi32(flx);
  g->y0[h] = _mm256_cvttpd_epi32(fly);
}

VS_INLINE __m256i join(__m128i lo, __m128i hi) { return _mm256_set_m128i(hi, lo); }

// The samples at offsets a and a + d (d = 0 or 1; dbits = d << kWarpBitsShift) of
// src, for eight lanes. The gather reads four bytes from min(a, last_start)
// so it never leaves the plane.
template <typename Sample>
VS_INLINE void fetch_pair(const Sample *src, __m256i a, __m256i dbits, __m256i last_start, __m256i *first,
                          __m256i *second) {
  const __m256i mask = _mm256_set1_epi32((1 << (1 << kWarpBitsShift<Sample>)) - 1);
  const __m256i base = _mm256_min_epi32(a, last_start);
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(a, base), kWarpBitsShift<Sample>);
  const __m256i word =
      _mm256_i32gather_epi32(reinterpret_cast<const int *>(src), base, static_cast<int>(sizeof(Sample)));
  const __m256i t = _mm256_srlv_epi32(word, shift);
  *first = _mm256_and_si256(t, mask);
  *second = _mm256_and_si256(_mm256_srlv_epi32(t, dbits), mask);
}

// Anywhere: the neighbours clamped to the plane, gathered. A position out of
// int range (or NaN) has INT_MIN and clamps to 0: an outside lane still
// addresses a real sample, whose value the fill replaces.
template <typename Sample>
VS_INLINE void fetch_gather(const Sample *src, const PlaneConsts &k, const Geometry &g, Neighbours *n) {
  __m128i a0[2], a1[2], d[2];
  const __m128i one = _mm_set1_epi32(1);
  for (int h = 0; h < 2; ++h) {
    const __m128i c0 = clamp4(g.x0[h], k.wm1);
    const __m128i c1 = clamp4(_mm_add_epi32(g.x0[h], one), k.wm1);
    const __m128i r0 = clamp4(g.y0[h], k.hm1);
    const __m128i r1 = clamp4(_mm_add_epi32(g.y0[h], one), k.hm1);
    a0[h] = _mm_add_epi32(_mm_mullo_epi32(r0, k.stride), c0);
    a1[h] = _mm_add_epi32(_mm_mullo_epi32(r1, k.stride), c0);
    d[h] = _mm_slli_epi32(_mm_sub_epi32(c1, c0), kWarpBitsShift<Sample>);
  }
  const __m256i dbits = join(d[0], d[1]);
  fetch_pair(src, join(a0[0], a0[1]), dbits, k.last_start, &n->p00, &n->p10);
  fetch_pair(src, join(a1[0], a1[1]), dbits, k.last_start, &n->p01, &n->p11);
}

VS_INLINE int lane0(__m128i v) { return _mm_cvtsi128_si32(v); }
VS_INLINE int lane3(__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3)); }

// The usual case (warp_window): the neighbourhoods of the eight lanes lie
// within 16 columns from `base` and three rows from `ylo`.
VS_INLINE bool window_origin(const PlaneConsts &k, const Geometry &g, int reach, int *base, int *ylo) {
  return warp_window(lane0(g.x0[0]), lane3(g.x0[1]), lane0(g.y0[0]), lane3(g.y0[1]), k.w, k.h, reach, 16, base,
                     ylo);
}

// Bytes: one 16-byte load per row, the neighbours picked out with byte shuffles.
VS_INLINE bool fetch_window(const std::uint8_t *src, const PlaneConsts &k, const Geometry &g, Neighbours *n) {
  int base, ylo;
  if (!window_origin(k, g, 16, &base, &ylo)) return false;
  // Column offsets from base as bytes: 0-7 the left neighbours, 8-15 the right.
  const __m128i basev = _mm_set1_epi32(base);
  const __m128i left =
      _mm_packs_epi32(_mm_sub_epi32(g.x0[0], basev), _mm_sub_epi32(g.x0[1], basev));
  const __m128i idx = _mm_packus_epi16(left, _mm_add_epi16(left, _mm_set1_epi16(1)));
  // Lanes whose upper row is ylo + 1 take their rows from the next load.
  const __m128i ylov = _mm_set1_epi32(ylo);
  const __m128i down16 = _mm_cmpgt_epi16(
      _mm_packs_epi32(_mm_sub_epi32(g.y0[0], ylov), _mm_sub_epi32(g.y0[1], ylov)),
      _mm_setzero_si128());
  const __m128i down = _mm_packs_epi16(down16, down16);
  const std::uint8_t *rows[3];
  warp_window_rows(src, k.stride_i, k.h, base, ylo, rows);
  const auto row = [&](int r) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[r])), idx);
  };
  const __m128i w0 = row(0), w1 = row(1), w2 = row(2);
  const __m128i top = _mm_blendv_epi8(w0, w1, down);
  const __m128i bottom = _mm_blendv_epi8(w1, w2, down);
  n->p00 = _mm256_cvtepu8_epi32(top);
  n->p10 = _mm256_cvtepu8_epi32(_mm_srli_si128(top, 8));
  n->p01 = _mm256_cvtepu8_epi32(bottom);
  n->p11 = _mm256_cvtepu8_epi32(_mm_srli_si128(bottom, 8));
  return true;
}

// 16-bit samples: a lane's two neighbours in a row are one 32-bit word,
// taken from 16 samples loaded at base when the left one's offset from base
// is even, else from 16 loaded at base + 1 (so 17 columns are read).
VS_INLINE bool fetch_window(const std::uint16_t *src, const PlaneConsts &k, const Geometry &g, Neighbours *n) {
  int base, ylo;
  if (!window_origin(k, g, 17, &base, &ylo)) return false;
  const __m256i offset = _mm256_sub_epi32(join(g.x0[0], g.x0[1]), _mm256_set1_epi32(base));
  const __m256i word = _mm256_srli_epi32(offset, 1);
  const __m256 odd = _mm256_castsi256_ps(_mm256_slli_epi32(offset, 31));
  // Lanes whose upper row is ylo + 1 take their rows from the next load.
  const __m256i down = _mm256_cmpgt_epi32(join(g.y0[0], g.y0[1]), _mm256_set1_epi32(ylo));
  const std::uint16_t *rows[3];
  warp_window_rows(src, k.stride_i, k.h, base, ylo, rows);
  const auto row = [&](int r) {
    const std::uint16_t *p = rows[r];
    const __m256i even_words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i odd_words = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even_words, word)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd_words, word)), odd));
  };
  const __m256i w0 = row(0), w1 = row(1), w2 = row(2);
  const __m256i top = _mm256_blendv_epi8(w0, w1, down);
  const __m256i bottom = _mm256_blendv_epi8(w1, w2, down);
  const __m256i low = _mm256_set1_epi32(0xffff);
  n->p00 = _mm256_and_si256(top, low);
  n->p10 = _mm256_srli_epi32(top, 16);
  n->p01 = _mm256_and_si256(bottom, low);
  n->p11 = _mm256_srli_epi32(bottom, 16);
  return true;
}

// Eight values of 0 .. 255 (of 0 .. 65535) in two times four 32-bit lanes,
// stored as samples.
VS_INLINE void store8(__m128i lo, __m128i hi, std::uint8_t *out) {
  const __m128i words = _mm_packs_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(words, words));
}

VS_INLINE void store8(__m128i lo, __m128i hi, std::uint16_t *out) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi32(lo, hi));
}

VS_INLINE __m256d lo_pd(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
VS_INLINE __m256d hi_pd(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

// Eight interpolated samples of one plane, stored at out[0..7].
template <typename Sample>
VS_INLINE void fetch8(const Sample *src, const PlaneConsts &k, const Geometry &g, Sample *out) {
  Neighbours n;
  // The window holds only positions inside the picture; elsewhere some lanes
  // may be outside and take the fill.
  const bool all_inside = fetch_window(src, k, g, &n);
  if (!all_inside) fetch_gather(src, k, g, &n);
  __m128i res[2];
  const __m256d half = _mm256_set1_pd(0.5);
  for (int h = 0; h < 2; ++h) {
    const __m256d q00 = h ? hi_pd(n.p00) : lo_pd(n.p00);
    const __m256d q10 = h ? hi_pd(n.p10) : lo_pd(n.p10);
    const __m256d q01 = h ? hi_pd(n.p01) : lo_pd(n.p01);
    const __m256d q11 = h ? hi_pd(n.p11) : lo_pd(n.p11);
    __m256d value = _mm256_mul_pd(q00, g.w00[h]);
    value = _mm256_add_pd(value, _mm256_mul_pd(q10, g.w10[h]));
    value = _mm256_add_pd(value, _mm256_mul_pd(q01, g.w01[h]));
    value = _mm256_add_pd(value, _mm256_mul_pd(q11, g.w11[h]));
    value = _mm256_add_pd(value, half);
    if (!all_inside) value = _mm256_blendv_pd(k.fill, value, inside4(k, g.sx[h], g.sy[h]));
    res[h] = _mm256_cvttpd_epi32(value);
  }
  store8(res[0], res[1], out);
}

// The version for warp_vector_rows: eight samples a step.
struct Avx2 {
  using Map = MapConsts;

  static __m256d splat(double v) { return _mm256_set1_pd(v); }

  template <typename Sample>
  static PlaneConsts plane(const WarpPlaneOf<Sample> &p) {
    return plane_consts(p);
  }

  // The geometry of the step whose lanes have x - cx = xmc, xmc + step,
  // ..., 7 steps on (step 1 for luma, 2 for chroma, whose positions are
  // halved).
  VS_INLINE static Geometry step_geometry(const Map &m, __m256d xmc, double step, bool chroma) {
    __m256d sx[2], sy[2];
    map4(m, xmc, &sx[0], &sy[0]);
    map4(m, _mm256_add_pd(xmc, _mm256_set1_pd(4 * step)), &sx[1], &sy[1]);
    Geometry g;
    for (int h = 0; h < 2; ++h) {
      if (chroma) {
        // Chroma-plane position: half the luma-space one (see warp_chroma_pos).
        const __m256d half = _mm256_set1_pd(0.5);
        sx[h] = _mm256_mul_pd(sx[h], half);
        sy[h] = _mm256_mul_pd(sy[h], half);
      }
      geometry_half(sx[h], sy[h], &g, h);
    }
    return g;
  }

  // Eight-output steps along a row of n while whole ones fit: x - cx of the
  // first step's lanes is xmc0 + 0, step, ..., 7 step, and advances by whole
  // numbers (always exact).
  template <typename Fetch>
  VS_INLINE static int row_steps(const Map &m, double xmc0, double step, bool chroma, int n, Fetch fetch) {
    const __m256d advance = _mm256_set1_pd(8 * step);
    __m256d xmc = _mm256_add_pd(_mm256_mul_pd(_mm256_set_pd(3, 2, 1, 0), _mm256_set1_pd(step)),
                                _mm256_set1_pd(xmc0));
    return warp_steps(
        n, 8, false,
        [&] {
          const Geometry g = step_geometry(m, xmc, step, chroma);
          xmc = _mm256_add_pd(xmc, advance);
          return g;
        },
        fetch);
  }

  template <typename Sample>
  static int luma_vectors(const WarpJobOf<Sample> &j, const Map &m, const PlaneConsts &k, Sample *row) {
    return row_steps(m, -j.cx, 1.0, false, j.dst_w,
                     [&](const Geometry &g, int x) { fetch8(j.y.src, k, g, row + x); });
  }

  // The blocks' top-left luma columns are 2i .. 2i + 14.
  template <typename Sample>
  static int chroma_vectors(const WarpJobOf<Sample> &j, const Map &m, const PlaneConsts &ku, const PlaneConsts &kv,
                            Sample *urow, Sample *vrow) {
    return row_steps(m, -j.cx, 2.0, true, j.dst_cw, [&](const Geometry &g, int i) {
      // U and V have the same size, so the same geometry; only the strides differ.
      fetch8(j.u.src, ku, g, urow + i);
      fetch8(j.v.src, kv, g, vrow + i);
    });
  }
};

}  // namespace

void warp_rows_avx2(const WarpJob &j, int y_begin, int y_end) { warp_vector_rows<Avx2>(j, y_begin, y_end); }

void warp_rows16_avx2(const WarpJob16 &j, int y_begin, int y_end) { warp_vector_rows<Avx2>(j, y_begin, y_end); }
