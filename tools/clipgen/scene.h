// Everything a clip's frames show besides the camera's view of it: the
// background texture (and the other one after a cut), the moving object and
// the fade, frame by frame.
#pragma once

#include "clipgen/clipgen.h"
#include "clipgen/texture.h"

struct Scene {
  Texture background;
  Texture after_cut;  // empty unless the clip has a cut
  Texture object;     // empty unless the clip has a moving object
};

Scene make_scene(const ClipSpec &clip_spec);

// What frame `frame` of the clip shows; points into `scene`.
FrameLook frame_look(const Scene &scene, const ClipSpec &clip_spec, int frame);
