// A look at how the stabilize pass warps each frame, for the tests and the
// quality benchmark: they compare the warps with the camera motion a
// generated clip really had. Internal; hosts of the library never see it.
#pragma once

// The similarity one frame was warped by, in the warp's convention: the
// output sample at q (from the picture centre) comes from the source at
// zoom * R(angle) (q - (tx, ty)) from the source centre, with
// R(a) = [[cos a, sin a], [-sin a, cos a]].
struct FrameWarp {
  double tx;
  double ty;
  double angle;
  double zoom;
};

// Called on the pass's thread for every frame it renders, in output order,
// before the frame is encoded; `frame` counts the rendered frames from 0.
struct FrameWarpHook {
  void (*on_frame)(void *context, int frame, const FrameWarp &warp) = nullptr;
  void *context = nullptr;
};
