// Pictures for the kernel checks: every plane row has guard bytes on both
// sides and a guard row above and below the plane, so a check sees a kernel
// that writes outside its rows or lets bytes outside them reach its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/plane_view.h"

class GuardedPlane {
 public:
  static constexpr std::uint8_t kGuard = 0xA5;

  GuardedPlane() = default;
  // pad: guard bytes before and after each row.
  GuardedPlane(int width, int height, int pad)
      : w_(width), h_(height), pad_(pad), stride_(width + 2 * pad),
        bytes_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height + 2), kGuard) {}

  int width() const { return w_; }
  int height() const { return h_; }
  std::ptrdiff_t stride() const { return stride_; }
  std::uint8_t *data() { return bytes_.data() + stride_ + pad_; }
  const std::uint8_t *data() const { return bytes_.data() + stride_ + pad_; }
  std::uint8_t &at(int x, int y) { return data()[y * stride_ + x]; }
  std::uint8_t at(int x, int y) const { return data()[y * stride_ + x]; }
  PlaneView view() { return {data(), stride_, w_, h_}; }
  ConstPlaneView view() const { return {data(), stride_, w_, h_}; }

  void fill(std::uint8_t value) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) at(x, y) = value;
  }
  // Samples from `draw()` (0 .. 255), row by row.
  template <typename Draw>
  void fill_with(Draw draw) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) at(x, y) = static_cast<std::uint8_t>(draw());
  }
  void randomize(std::mt19937 &rng) {
    std::uniform_int_distribution<int> d(0, 255);
    fill_with([&] { return d(rng); });
  }

  // The first byte outside the samples that no longer holds the guard, as
  // "(x, y)" relative to the first sample; "" when all are intact.
  std::string broken_guard() const;
  // The first sample that differs from want's, as "(x, y): got G, want W";
  // "" when all are equal.
  std::string first_difference(const GuardedPlane &want) const;

 private:
  int w_ = 0, h_ = 0, pad_ = 0;
  std::ptrdiff_t stride_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// An 8-bit YUV 4:2:0 picture of guarded planes (chroma w / 2 x h / 2).
struct GuardedPicture {
  int w = 0, h = 0;
  GuardedPlane plane[3];

  GuardedPicture(int width, int height, int pad_y = 0, int pad_c = 0)
      : w(width), h(height),
        plane{GuardedPlane(width, height, pad_y), GuardedPlane(width / 2, height / 2, pad_c),
              GuardedPlane(width / 2, height / 2, pad_c)} {}
  int pw(int p) const { return plane[p].width(); }
  int ph(int p) const { return plane[p].height(); }
  std::uint8_t &at(int p, int x, int y) { return plane[p].at(x, y); }
  std::uint8_t at(int p, int x, int y) const { return plane[p].at(x, y); }
  Yuv420View view() { return {plane[0].view(), plane[1].view(), plane[2].view()}; }
  ConstYuv420View view() const { return {plane[0].view(), plane[1].view(), plane[2].view()}; }

  void fill(std::uint8_t yv, std::uint8_t uv, std::uint8_t vv) {
    plane[0].fill(yv);
    plane[1].fill(uv);
    plane[2].fill(vv);
  }
  void randomize(std::mt19937 &rng) {
    for (GuardedPlane &p : plane) p.randomize(rng);
  }
  // "" when every guard is intact, else the plane and position.
  std::string broken_guard() const;
  // "" when every sample equals want's, else the plane and first position.
  std::string first_difference(const GuardedPicture &want) const;
};
