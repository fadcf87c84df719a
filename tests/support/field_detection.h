// What FFmpeg's interlace detector (the idet filter) finds in a video file:
// pictures whose two fields show different moments comb where things move.
#pragma once

#include <string>

struct FieldCounts {
  int frames = 0;
  // Frames by the detector's multi-frame verdict.
  int progressive = 0;
  int top_first = 0;
  int bottom_first = 0;
  int undetermined = 0;
  // Frames the decoder flagged interlaced.
  int flagged_interlaced = 0;
  double progressive_share() const { return frames > 0 ? static_cast<double>(progressive) / frames : 0.0; }
  double interlaced_share() const {
    return frames > 0 ? static_cast<double>(top_first + bottom_first) / frames : 0.0;
  }
};

// Decodes the first video stream of path and runs every frame through idet;
// frames 0 when the file cannot be read.
FieldCounts detect_fields(const std::string &path);
