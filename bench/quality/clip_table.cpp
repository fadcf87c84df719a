#include "quality/clip_table.h"

#include <algorithm>

namespace {

struct ShakeLevel {
  const char *name;
  double wander;  // pixels per frame at 360 lines
  double tremor;  // pixels at 360 lines
  double turns;   // degrees
};

constexpr ShakeLevel kStill{"still", 0.0, 0.0, 0.0};
constexpr ShakeLevel kModerate{"moderate", 0.3, 1.5, 0.15};
constexpr ShakeLevel kStrong{"strong", 0.8, 4.0, 0.4};

// What stands before the background.
enum class Content {
  Plain,     // nothing
  Object,    // a quarter of the picture crossing it
  Held,      // a large object on a path of its own over a background of little texture
  Crossing,  // a large object crossing the textured background
};

// A clip of the table: 30 fps, 120 frames, shake scaled with the picture's
// short side so that every size shakes alike on the screen. Every size gets
// the same length: the residual's 31-frame window is cut short in the first
// and last 15 frames, and a shorter clip would be graded mostly there.
Recipe recipe(int width, int height, const ShakeLevel &shake, Content content) {
  static const char *const kSuffix[] = {"", " +object", " +held", " +crossing"};
  Recipe r;
  r.name = std::to_string(width) + "x" + std::to_string(height) + " " + shake.name +
           kSuffix[static_cast<int>(content)];
  ClipSpec &s = r.clip_spec;
  s.width = width;
  s.height = height;
  s.frames = 120;
  double scale = std::min(width, height) / 360.0;
  s.wander = shake.wander * scale;
  s.tremor = shake.tremor * scale;
  s.turns = shake.turns;
  switch (content) {
    case Content::Plain: break;
    case Content::Object: s.object = ClipSpec::ObjectMotion::Cross; break;
    case Content::Held:
      // From 30% to 60% of the picture.
      s.object = ClipSpec::ObjectMotion::Wander;
      s.object_size = width <= 320 ? 0.3 : width <= 640 ? 0.6 : 0.45;
      s.background_contrast = 0.25;
      break;
    case Content::Crossing:
      s.object = ClipSpec::ObjectMotion::Cross;
      s.object_size = 0.4;
      break;
  }
  // The object clips are encoded as a camera would: with motion below a
  // pixel. The fastest preset moves every block by whole pixels, and where
  // the picture holds little texture the encoder keeps no correction of
  // that: the plain background would move in steps of a pixel.
  if (content == Content::Held || content == Content::Crossing) s.preset = "fast";
  return r;
}

}  // namespace

std::vector<Recipe> clip_table() {
  std::vector<Recipe> table;
  const int sizes[][2] = {{320, 240}, {640, 360}, {1920, 1080}};
  for (const auto &size : sizes) {
    for (const ShakeLevel *shake : {&kStill, &kModerate, &kStrong}) {
      for (Content content : {Content::Plain, Content::Object, Content::Held, Content::Crossing})
        table.push_back(recipe(size[0], size[1], *shake, content));
    }
  }
  Recipe cut = recipe(640, 360, kModerate, Content::Plain);
  cut.name += " cut";
  cut.clip_spec.cut_frame = cut.clip_spec.frames / 2;
  table.push_back(cut);
  Recipe fade = recipe(640, 360, kModerate, Content::Plain);
  fade.name += " fade";
  fade.clip_spec.fade_start = 40;
  fade.clip_spec.fade_frames = 21;
  table.push_back(fade);
  return table;
}
