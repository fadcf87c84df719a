#include "warp_cases.h"

#include <cmath>
#include <numbers>
#include <random>

namespace {

struct Size {
  int sw, sh, dw, dh, pad_y, pad_c;
};

std::vector<WarpCase> make_cases() {
  const Size sizes[] = {
      {2, 2, 2, 2, 0, 0},
      {2, 2, 2, 2, 3, 1},
      {4, 2, 4, 2, 1, 0},
      {64, 64, 64, 64, 0, 0},
      {64, 64, 64, 64, 7, 3},
      {66, 34, 66, 34, 5, 9},
      {130, 72, 130, 72, 1, 1},
      {18, 10, 18, 10, 13, 5},
      {96, 54, 80, 60, 3, 3},
      {40, 40, 90, 22, 0, 1},
      {200, 120, 200, 120, 11, 7},
      {64, 64, 33, 15, 2, 1},  // odd output sizes: no chroma for the last column/row
      // odd source sizes: the chroma planes cover all but the last column/row
      {3, 3, 3, 3, 1, 1},
      {65, 37, 64, 36, 2, 1},
      {33, 17, 33, 17, 5, 3},
      {97, 54, 97, 55, 1, 2},
      // large enough for the row executor to split rows
      {320, 240, 320, 240, 3, 5},
      {350, 202, 330, 210, 1, 0},
      {321, 241, 321, 241, 4, 2},
      // rows one sample short of a whole number of vectors, luma or chroma
      {47, 30, 47, 30, 2, 1},
      {62, 40, 62, 40, 1, 3}};
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<WarpCase> cases;
  for (const Size &s : sizes) {
    const unsigned seed = rng();
    for (int trial = 0; trial < 40; ++trial) {
      double tx = (unit(rng) - 0.5) * 0.3 * s.sw;
      double ty = (unit(rng) - 0.5) * 0.3 * s.sh;
      double angle = (unit(rng) - 0.5) * 0.4;
      double zoom = 0.6 + 0.4 * unit(rng);
      switch (trial % 10) {
        case 0:
          tx = ty = angle = 0.0;
          zoom = 1.0;
          break;                                             // identity
        case 1: tx = (unit(rng) - 0.5) * 3.0 * s.sw; break;  // large shifts
        case 2: ty = (unit(rng) - 0.5) * 3.0 * s.sh; break;
        case 3: angle = std::numbers::pi / 2; break;     // exact turns
        case 4: angle = (unit(rng) - 0.5) * 7.0; break;  // any angle
        case 5:
          tx = std::round(tx);
          ty = std::round(ty);
          angle = 0.0;
          zoom = 1.0;
          break;
        case 6:
          tx = -0.5;
          ty = -0.5;
          angle = 0.0;
          zoom = 1.0;
          break;  // last row/column
        case 7: zoom = 1.0; break;
        case 8:
          tx = ty = 1e-9;
          angle = 0.0;
          zoom = 1.0;
          break;  // -1e-9: inside
        default: break;
      }
      if (trial == 29) zoom = -0.8;  // mirrored
      // Shrunk: neighbourhoods of consecutive outputs two columns apart, so
      // those of a vector span up to twice its width.
      if (trial == 27) zoom = 2.07;
      if (trial == 37) zoom = 2.12;
      if (trial == 39) {
        // Only the centre stays inside; its neighbours map far beyond int range.
        zoom = 1e11;
        tx = ty = angle = 0.0;
      }
      if (trial == 9 && s.sw == 64) angle = std::nan("");
      if (trial == 19 && s.sw == 64) tx = INFINITY;
      cases.push_back({s.sw, s.sh, s.dw, s.dh, s.pad_y, s.pad_c, seed, tx, ty, angle, zoom});
    }
  }
  return cases;
}

std::vector<RoundingCase> make_rounding_cases() {
  const double zooms[] = {1.0, 0.9, 0.75, 0.8, 0.6};
  std::vector<RoundingCase> cases;
  for (int step = 0; step < 40; ++step)
    for (const double zoom : zooms) cases.push_back({0.05 * step - 1.0, 0.1 * (step % 7) - 0.35, zoom});
  return cases;
}

}  // namespace

const std::vector<WarpCase> &warp_cases() {
  static const std::vector<WarpCase> cases = make_cases();
  return cases;
}

const std::vector<RoundingCase> &rounding_cases() {
  static const std::vector<RoundingCase> cases = make_rounding_cases();
  return cases;
}

const GuardedPicture &warp_bench_source() {
  static const GuardedPicture src = [] {
    GuardedPicture s(1920, 1080);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const double t = 128 + 60 * std::sin(x * 0.031 + y * 0.017) + 40 * std::cos(y * 0.043 - x * 0.007);
        s.at(0, x, y) = static_cast<std::uint8_t>(std::fmin(255.0, std::fmax(0.0, t + noise(rng))));
      }
    for (int y = 0; y < s.ph(1); ++y)
      for (int x = 0; x < s.pw(1); ++x) {
        s.at(1, x, y) = static_cast<std::uint8_t>(100 + (x + y) % 37);
        s.at(2, x, y) = static_cast<std::uint8_t>(150 - (x * 3 + y) % 29);
      }
    return s;
  }();
  return src;
}
