// Brightness and contrast of one image brought to another's.
#include "motion/brightness_match.h"

#include <algorithm>
#include <cmath>

namespace {

// Steady footage changes its mean by less than this many levels from one
// frame to the next, and its deviation by less than this share.
constexpr double kMeanTolerance = 2.0;
constexpr double kContrastTolerance = 0.05;
// An image whose deviation is below this many levels holds too little
// texture to stretch: it is noise, or black.
constexpr double kMinDeviation = 1.0;
constexpr double kMaxStretch = 4.0;

struct Levels {
  double mean = 0.0;
  double deviation = 0.0;
};

// Every second sample of every second row: the brightness and contrast of
// a picture to far better than the tolerances below, at a quarter of the
// cost.
Levels levels(const LumaView &v) {
  double sum = 0.0, sum2 = 0.0, n = 0.0;
  for (int y = 0; y < v.height; y += 2) {
    const std::uint8_t *row = v.data + static_cast<std::ptrdiff_t>(y) * v.stride;
    for (int x = 0; x < v.width; x += 2) {
      sum += row[x];
      sum2 += static_cast<double>(row[x]) * row[x];
      n += 1.0;
    }
  }
  Levels l;
  l.mean = sum / n;
  l.deviation = std::sqrt(std::max(0.0, sum2 / n - l.mean * l.mean));
  return l;
}

}  // namespace

bool match_brightness(LumaView &a, LumaView &b, std::vector<std::uint8_t> &storage) {
  if (a.width <= 0 || a.height <= 0 || a.width != b.width || a.height != b.height) return false;
  const Levels la = levels(a), lb = levels(b);
  if (la.deviation < kMinDeviation || lb.deviation < kMinDeviation) return false;
  const bool raise_a = la.deviation < lb.deviation;
  LumaView &image = raise_a ? a : b;
  const Levels &want = raise_a ? lb : la, &have = raise_a ? la : lb;
  const double stretch = std::min(want.deviation / have.deviation, kMaxStretch);
  if (std::fabs(want.mean - have.mean) <= kMeanTolerance && stretch - 1.0 <= kContrastTolerance) return false;
  std::uint8_t table[256];
  for (int level = 0; level < 256; ++level) {
    const double mapped = want.mean + (level - have.mean) * stretch;
    table[level] = static_cast<std::uint8_t>(std::clamp(std::lround(mapped), 0L, 255L));
  }
  storage.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t *row = image.data + static_cast<std::ptrdiff_t>(y) * image.stride;
    std::uint8_t *to = storage.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < image.width; ++x) to[x] = table[row[x]];
  }
  image = LumaView{storage.data(), image.width, image.height, image.width};
  return true;
}
