// Everything a clip's frames show besides the camera's view of it: the
// background texture (and the other one after a cut), the moving object and
// the fade, frame by frame.
#pragma once

#include <vector>

#include "clipgen/clipgen.h"
#include "clipgen/texture.h"

// Where the object stands in one frame: its centre in scene texels from the
// point the pose (0, 0) looks at, and its turn.
struct ObjectPlace {
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;
};

struct Scene {
  Texture background;
  Texture after_cut;  // empty unless the clip has a cut
  Texture object;     // empty unless the clip has a moving object
  std::vector<ObjectPlace> object_path;  // one place per frame, when it has one
};

Scene make_scene(const ClipSpec &clip_spec);

// The places of the object frame by frame (empty without an object).
std::vector<ObjectPlace> object_path(const ClipSpec &clip_spec);

// What frame `frame` of the clip shows; points into `scene`.
FrameLook frame_look(const Scene &scene, const ClipSpec &clip_spec, int frame);
