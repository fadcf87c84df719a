#include "clipgen/scene.h"

#include <algorithm>
#include <cmath>

namespace {

// Seeds of the other textures, apart from the background's (which uses
// seed * 3 + plane) for every seed a clip may have.
std::uint64_t cut_seed(std::uint64_t seed) { return seed ^ 0x5C0FFEE5ULL; }
std::uint64_t object_seed(std::uint64_t seed) { return seed ^ 0x0B1EC7ULL; }

// Contrast of frame `frame` in the fade: falls linearly to 0 at the fade's
// middle and rises back, every frame of the fade darkened.
double fade_gain(const ClipSpec &clip_spec, int frame) {
  int into = frame - clip_spec.fade_start;
  if (clip_spec.fade_frames <= 0 || into < 0 || into >= clip_spec.fade_frames) return 1.0;
  double t = static_cast<double>(into + 1) / (clip_spec.fade_frames + 1);
  return std::fabs(2.0 * t - 1.0);
}

}  // namespace

Scene make_scene(const ClipSpec &clip_spec) {
  Scene scene;
  int size = std::max(clip_spec.width, clip_spec.height);
  scene.background = make_texture(size, clip_spec.seed);
  if (clip_spec.cut_frame > 0) scene.after_cut = make_texture(size, cut_seed(clip_spec.seed));
  if (clip_spec.moving_object) scene.object = make_texture(size / 2, object_seed(clip_spec.seed));
  return scene;
}

FrameLook frame_look(const Scene &scene, const ClipSpec &clip_spec, int frame) {
  FrameLook look;
  bool cut = clip_spec.cut_frame > 0 && frame >= clip_spec.cut_frame;
  look.background = cut ? &scene.after_cut : &scene.background;
  if (clip_spec.moving_object) {
    // Its centre crosses from the left edge of the first frame's view to its
    // right edge: half the object is in view at the start and at the end.
    double progress = clip_spec.frames > 1 ? static_cast<double>(frame) / (clip_spec.frames - 1) : 0.5;
    look.object.texture = &scene.object;
    look.object.x = (progress - 0.5) * clip_spec.width;
    look.object.y = 0.0;
    look.object.half_w = clip_spec.width * 0.25;
    look.object.half_h = clip_spec.height * 0.25;
  }
  look.gain = fade_gain(clip_spec, frame);
  return look;
}
