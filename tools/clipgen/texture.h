// The scene of a clip: a square, periodic texture of value noise over
// several scales, one 8-bit image per Y, U and V plane, seen through the
// camera with bilinear sampling, optionally with an object in front of it.
#pragma once

#include <cstdint>
#include <vector>

#include "clipgen/camera_path.h"

struct Texture {
  int size = 0;  // a power of two; the texture repeats with this period
  std::vector<std::uint8_t> planes[3];  // Y, U, V, size * size each
};

// A texture at least min_size texels wide (and at least 256), from a seed;
// `contrast` scales its spread of values about their middle (1: luma from
// 20 to 235, chroma from 100 to 156).
Texture make_texture(int min_size, std::uint64_t seed, double contrast = 1.0);

// One output plane of a frame. The frame is luma_w x luma_h luma pixels;
// this plane is plane_w x plane_h samples, each covering 2^log2_sub_x by
// 2^log2_sub_y luma pixels. `scale` is the texture distance of one luma
// pixel (2 for a half-size view of the same scene).
struct PlaneTarget {
  std::uint8_t *data;
  int linesize;
  int plane_w;
  int plane_h;
  int log2_sub_x;
  int log2_sub_y;
};

// A rectangle with a texture of its own, standing in the scene in front of
// the background, turned by `angle` about its centre (as the camera turns:
// its texture point q from the centre stands at R(angle) q in the scene).
struct SceneObject {
  const Texture *texture = nullptr;  // null: no object
  double x = 0.0;                    // its centre, scene texels from the point the pose (0, 0) looks at
  double y = 0.0;
  double angle = 0.0;                // radians
  double half_w = 0.0;
  double half_h = 0.0;
};

// What one frame shows: the background, the object, and the contrast that a
// fade leaves (1 = untouched, 0 = black: luma 16, chroma 128).
struct FrameLook {
  const Texture *background = nullptr;
  SceneObject object;
  double gain = 1.0;
};

void render_plane(const FrameLook &look, int plane, const CameraPose &pose, double scale, int luma_w, int luma_h,
                  const PlaneTarget &target);
