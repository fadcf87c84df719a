#include "clipgen/scene.h"

#include <algorithm>
#include <cmath>

#include "clipgen/rng.h"

namespace {

// Seeds of the other textures, apart from the background's (which uses
// seed * 3 + plane) for every seed a clip may have.
std::uint64_t cut_seed(std::uint64_t seed) { return seed ^ 0x5C0FFEE5ULL; }
std::uint64_t object_seed(std::uint64_t seed) { return seed ^ 0x0B1EC7ULL; }

constexpr double kPi = 3.141592653589793;

// Contrast of frame `frame` in the fade: falls linearly to 0 at the fade's
// middle and rises back, every frame of the fade darkened.
double fade_gain(const ClipSpec &clip_spec, int frame) {
  int into = frame - clip_spec.fade_start;
  if (clip_spec.fade_frames <= 0 || into < 0 || into >= clip_spec.fade_frames) return 1.0;
  double t = static_cast<double>(into + 1) / (clip_spec.fade_frames + 1);
  return std::fabs(2.0 * t - 1.0);
}

// Half the object's width and height: the picture's proportions, the
// requested share of its area.
double half_width(const ClipSpec &clip_spec) { return 0.5 * clip_spec.width * std::sqrt(clip_spec.object_size); }
double half_height(const ClipSpec &clip_spec) { return 0.5 * clip_spec.height * std::sqrt(clip_spec.object_size); }

double ease(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The hand-held path: a drift whose speed changes over about 20 frames and
// that is pulled back towards the middle of the view, a slow turn of a few
// degrees, now and then a sudden move of a fifth of the picture over four
// frames, and one trip out of the view (to a side chosen by the seed) and
// back, from 45% of the clip on: ten frames out, ten away, ten back.
std::vector<ObjectPlace> wander_path(const ClipSpec &clip_spec) {
  const int frames = std::max(clip_spec.frames, 0);
  const double w = clip_spec.width, h = clip_spec.height;
  ClipRng rng(clip_spec.object_seed);
  const double keep = 0.95, fresh = std::sqrt(1.0 - keep * keep);
  const double speed = 0.002 * w;  // RMS drift per frame
  const double turn_keep = 0.97, turn_rms = 4.0 * kPi / 180.0;
  // The pull back to the middle: left alone, the object swings about it
  // over some 90 frames.
  constexpr double kPull = 0.005;
  double x = 0.08 * w, y = -0.05 * h, vx = 0.0, vy = 0.0, turn = 0.0;
  double jump_x = 0.0, jump_y = 0.0;  // per frame while a sudden move lasts
  int jump_left = 0;
  const int away_start = frames >= 40 ? static_cast<int>(0.45 * frames) : frames;
  const double away_side = rng.unit() < 0.5 ? -1.0 : 1.0;
  const double away_distance = 0.55 * w + half_width(clip_spec);
  std::vector<ObjectPlace> path;
  path.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // Every draw is made whatever happens, so one part does not move the others.
    const double gx = rng.gaussian(), gy = rng.gaussian(), ga = rng.gaussian();
    const double chance = rng.unit(), direction = rng.unit() * 2.0 * kPi, length = 0.15 + 0.1 * rng.unit();
    if (i > 0) {
      vx = keep * vx + fresh * speed * gx - kPull * x;
      vy = keep * vy + fresh * speed * gy - kPull * y;
      x += vx;
      y += vy;
      turn = turn_keep * turn + std::sqrt(1.0 - turn_keep * turn_keep) * turn_rms * ga;
      const bool away = i >= away_start && i < away_start + 30;
      if (jump_left == 0 && !away && chance < 1.0 / 45.0) {
        jump_left = 4;
        jump_x = length * w * std::cos(direction) / 4.0;
        jump_y = length * h * std::sin(direction) / 4.0;
      }
      if (jump_left > 0) {
        x += jump_x;
        y += jump_y;
        --jump_left;
      }
    }
    const int into = i - away_start;
    const double out = into < 10 ? ease(into / 10.0) : into < 20 ? 1.0 : 1.0 - ease((into - 20) / 10.0);
    path.push_back(ObjectPlace{x + away_side * away_distance * out, y, turn});
  }
  return path;
}

// Its centre crosses from the left edge of the first frame's view to its
// right edge: half the object is in view at the start and at the end.
std::vector<ObjectPlace> crossing_path(const ClipSpec &clip_spec) {
  std::vector<ObjectPlace> path;
  for (int frame = 0; frame < clip_spec.frames; ++frame) {
    double progress = clip_spec.frames > 1 ? static_cast<double>(frame) / (clip_spec.frames - 1) : 0.5;
    path.push_back(ObjectPlace{(progress - 0.5) * clip_spec.width, 0.0, 0.0});
  }
  return path;
}

}  // namespace

std::vector<ObjectPlace> object_path(const ClipSpec &clip_spec) {
  switch (clip_spec.object) {
    case ClipSpec::ObjectMotion::Cross: return crossing_path(clip_spec);
    case ClipSpec::ObjectMotion::Wander: return wander_path(clip_spec);
    case ClipSpec::ObjectMotion::None: break;
  }
  return {};
}

Scene make_scene(const ClipSpec &clip_spec) {
  Scene scene;
  int size = std::max(clip_spec.width, clip_spec.height);
  scene.background = make_texture(size, clip_spec.seed, clip_spec.background_contrast);
  if (clip_spec.cut_frame > 0) {
    scene.after_cut = make_texture(size, cut_seed(clip_spec.seed), clip_spec.background_contrast);
  }
  if (clip_spec.object != ClipSpec::ObjectMotion::None) {
    // Wide enough that the texture does not repeat across the object.
    const double extent = 2.0 * std::max(half_width(clip_spec), half_height(clip_spec));
    scene.object = make_texture(std::max(size / 2, static_cast<int>(std::ceil(extent))), object_seed(clip_spec.seed));
    scene.object_path = object_path(clip_spec);
  }
  return scene;
}

FrameLook frame_look(const Scene &scene, const ClipSpec &clip_spec, int frame) {
  FrameLook look;
  bool cut = clip_spec.cut_frame > 0 && frame >= clip_spec.cut_frame;
  look.background = cut ? &scene.after_cut : &scene.background;
  if (frame >= 0 && frame < static_cast<int>(scene.object_path.size())) {
    const ObjectPlace &place = scene.object_path[static_cast<std::size_t>(frame)];
    look.object.texture = &scene.object;
    look.object.x = place.x;
    look.object.y = place.y;
    look.object.angle = place.angle;
    look.object.half_w = half_width(clip_spec);
    look.object.half_h = half_height(clip_spec);
  }
  look.gain = fade_gain(clip_spec, frame);
  return look;
}
