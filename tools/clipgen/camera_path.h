// The camera poses of a clip, frame by frame.
#pragma once

#include <vector>

#include "clipgen/clipgen.h"

struct CameraPose {
  double x;      // texture point seen at the frame centre
  double y;
  double angle;  // camera turn, radians
};

// Poses of every frame, relative to a start at (0, 0, 0) before the shake.
std::vector<CameraPose> camera_path(const ClipSpec &clip_spec);

// The camera half a frame after frame i: halfway to frame i + 1 (the last
// frame goes on as it came).
CameraPose halfway_to_next(const std::vector<CameraPose> &poses, int i);

// Motion from frame i-1 to frame i as the estimator would measure it
// (see clipgen.h): q = R(angle) p + (dx, dy).
ClipMotion motion_between(const CameraPose &previous, const CameraPose &current, int frame);

// The motion of every frame of a path of poses (frame 0's is zero).
std::vector<ClipMotion> motion_along(const std::vector<CameraPose> &poses);

// Whether the frames' times are written in ticks of 1/kVfrTicksPerSecond
// (vfr, or a rate change).
bool fine_frame_times(const ClipSpec &clip_spec);

// Frame times in ticks of 1/kVfrTicksPerSecond for a vfr clip or one whose
// rate changes.
inline constexpr int kVfrTicksPerSecond = 60000;
std::vector<long long> vfr_ticks(const ClipSpec &clip_spec);

// Frame slots (timestamps in a time base of one frame) for a drop_frames clip.
std::vector<long long> dropped_frame_slots(const ClipSpec &clip_spec);
