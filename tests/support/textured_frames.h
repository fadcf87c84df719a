// Frames of a smooth, everywhere-textured scene seen by a camera at a known
// pose, rendered exactly (no interpolation of stored pixels), for tests of
// the sub-pixel motion measurement.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/dsp_context.h"

// The scene: a sum of plane waves of seeded directions, frequencies and
// phases, between about 20 and 235.
class WaveScene {
 public:
  explicit WaveScene(std::uint64_t seed) {
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto next = [&s]() {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    for (Wave &w : waves_) {
      const double dir = next() * 6.283185307179586, freq = 0.12 + 0.5 * next();
      w = Wave{freq * std::cos(dir), freq * std::sin(dir), next() * 6.283185307179586};
    }
  }
  double at(double x, double y) const {
    double v = 0.0;
    for (const Wave &w : waves_) v += std::sin(w.kx * x + w.ky * y + w.phase);
    return 128.0 + 105.0 * v / kWaves;
  }

 private:
  static constexpr int kWaves = 12;
  struct Wave {
    double kx, ky, phase;
  };
  Wave waves_[kWaves];
};

// A camera pose in the clip generator's convention: frame pixel p (from the
// frame centre) shows the scene at (x, y) + R(angle) p.
struct Pose {
  double x = 0.0, y = 0.0, angle = 0.0;
};

// A w x h frame of `scene` at `pose`, packed, 8-bit and blurred as the
// measuring pass prepares its images. Pixels inside `box` (x0, y0, x1, y1),
// when it is not empty, show the scene shifted by (ox, oy): a foreground
// object moving on its own.
struct MovingBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double ox = 0.0, oy = 0.0;
};

inline std::vector<std::uint8_t> render_frame(const WaveScene &scene, const Pose &pose, int w, int h,
                                              const MovingBox &box = {}) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h);
  const double c = std::cos(pose.angle), s = std::sin(pose.angle);
  const double cx = 0.5 * (w - 1), cy = 0.5 * (h - 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double px = x - cx, py = y - cy;
      double sx = pose.x + c * px - s * py, sy = pose.y + s * px + c * py;
      if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) {
        sx += box.ox;
        sy += box.oy;
      }
      image[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::lround(scene.at(sx, sy)));
    }
  }
  dsp_context().boxblur3({image.data(), w, w, h});
  return image;
}

// A flat frame of one value.
inline std::vector<std::uint8_t> flat_frame(int w, int h, std::uint8_t value) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, value);
}
