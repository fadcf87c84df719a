// The shake left in a stabilized clip, computed from the camera poses a
// generated clip really had and the warp the stabilize pass applied to each
// frame: no motion estimate in between, so the figures grade the
// stabilizer, not its own measurement.
#pragma once

#include <vector>

#include "clipgen/camera_path.h"
#include "pipeline/frame_warp_hook.h"

// The view an output frame shows, as a camera pose of the clip generator
// (the scene point at the picture centre and the camera's turn): the input
// frame's pose composed with its warp about the picture centre. The
// position is in scene pixels, which are the input's pixels: the zoom
// magnifies the picture but does not move the view, so it is divided out.
CameraPose output_view(const CameraPose &input, const FrameWarp &warp);

// Output views of a whole clip, frame by frame (poses and warps of the same
// length).
std::vector<CameraPose> output_views(const std::vector<CameraPose> &input, const std::vector<FrameWarp> &warps);

struct ShakeFigures {
  double shift_px = 0.0;   // RMS over frames of the 2-D shift, pixels
  double angle_deg = 0.0;  // RMS over frames of the angle, degrees
};

// The part of a view path that a steady camera would not have: each frame's
// pose minus the centred moving average of `window` frames around it (the
// window truncated at the ends of the clip), as RMS over the frames.
// With `cut` > 0 the frames from `cut` on are another shot: each frame's
// average is taken within its own shot, since where a shot's view lies
// against the other's is nothing a viewer sees (the picture changes); the
// window of a frame near the cut is narrowed on both sides, centred.
ShakeFigures residual_shake(const std::vector<CameraPose> &views, int window = 31, int cut = 0);
