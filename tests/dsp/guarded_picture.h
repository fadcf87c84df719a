// Pictures for the kernel checks: every plane row has guard samples on both
// sides and a guard row above and below the plane, so a check sees a kernel
// that writes outside its rows or lets samples outside them reach its result.
// Planes of bytes and of 16-bit samples alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/plane_view.h"

template <typename Sample>
class GuardedPlaneOf {
 public:
  static constexpr Sample kGuard = static_cast<Sample>(0xA5A5A5A5u);

  GuardedPlaneOf() = default;
  // pad: guard samples before and after each row.
  GuardedPlaneOf(int width, int height, int pad)
      : w_(width), h_(height), pad_(pad), stride_(width + 2 * pad),
        samples_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height + 2), kGuard) {}

  int width() const { return w_; }
  int height() const { return h_; }
  std::ptrdiff_t stride() const { return stride_; }
  Sample *data() { return samples_.data() + stride_ + pad_; }
  const Sample *data() const { return samples_.data() + stride_ + pad_; }
  Sample &at(int x, int y) { return data()[y * stride_ + x]; }
  Sample at(int x, int y) const { return data()[y * stride_ + x]; }
  PlaneOf<Sample> view() { return {data(), stride_, w_, h_}; }
  PlaneOf<const Sample> view() const { return {data(), stride_, w_, h_}; }

  void fill(Sample value) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) at(x, y) = value;
  }
  // Samples from `draw()`, row by row.
  template <typename Draw>
  void fill_with(Draw draw) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) at(x, y) = static_cast<Sample>(draw());
  }
  // Any value of the sample type.
  void randomize(std::mt19937 &rng) {
    std::uniform_int_distribution<int> d(0, std::numeric_limits<Sample>::max());
    fill_with([&] { return d(rng); });
  }

  // The first sample outside the plane that no longer holds the guard, as
  // "(x, y)" relative to the first sample; "" when all are intact.
  std::string broken_guard() const;
  // The first sample that differs from want's, as "(x, y): got G, want W";
  // "" when all are equal.
  std::string first_difference(const GuardedPlaneOf &want) const;

 private:
  int w_ = 0, h_ = 0, pad_ = 0;
  std::ptrdiff_t stride_ = 0;
  std::vector<Sample> samples_;
};

using GuardedPlane = GuardedPlaneOf<std::uint8_t>;
using GuardedPlane16 = GuardedPlaneOf<std::uint16_t>;

// A YUV 4:2:0 picture of guarded planes (chroma w / 2 x h / 2).
template <typename Sample>
struct GuardedPictureOf {
  int w = 0, h = 0;
  GuardedPlaneOf<Sample> plane[3];

  GuardedPictureOf(int width, int height, int pad_y = 0, int pad_c = 0)
      : w(width), h(height),
        plane{GuardedPlaneOf<Sample>(width, height, pad_y), GuardedPlaneOf<Sample>(width / 2, height / 2, pad_c),
              GuardedPlaneOf<Sample>(width / 2, height / 2, pad_c)} {}
  int pw(int p) const { return plane[p].width(); }
  int ph(int p) const { return plane[p].height(); }
  Sample &at(int p, int x, int y) { return plane[p].at(x, y); }
  Sample at(int p, int x, int y) const { return plane[p].at(x, y); }
  Yuv420Of<Sample> view() { return {plane[0].view(), plane[1].view(), plane[2].view()}; }
  Yuv420Of<const Sample> view() const { return {plane[0].view(), plane[1].view(), plane[2].view()}; }

  void fill(Sample yv, Sample uv, Sample vv) {
    plane[0].fill(yv);
    plane[1].fill(uv);
    plane[2].fill(vv);
  }
  void randomize(std::mt19937 &rng) {
    for (GuardedPlaneOf<Sample> &p : plane) p.randomize(rng);
  }
  // "" when every guard is intact, else the plane and position.
  std::string broken_guard() const;
  // "" when every sample equals want's, else the plane and first position.
  std::string first_difference(const GuardedPictureOf &want) const;
};

using GuardedPicture = GuardedPictureOf<std::uint8_t>;
using GuardedPicture16 = GuardedPictureOf<std::uint16_t>;
