// Where the content of each decoded picture of a generated clip really lies.
// A lossy encoder moves each picture's content a little (a few hundredths of
// a pixel and of a degree at 320x240), differently in every picture. A viewer
// sees the decoded pictures, and a stabilizer that measures them follows
// their content where the decoder puts it, so a grading against the
// generator's camera alone charges it for the encoder's movement. Here each
// decoded picture is measured against its lossless twin (the same clip made
// again by the generator, losslessly), and the generator's poses are moved
// by what was found.
#pragma once

#include <string>
#include <vector>

#include "clipgen/camera_path.h"
#include "clipgen/clipgen.h"

// How far a decoded picture's content lies from its lossless twin's, in the
// motion estimator's convention (the content at p in the decoded picture is
// found at R(angle) p + (dx, dy) in the twin, both from the picture centre):
// full-resolution pixels and radians.
struct PictureDisplacement {
  double dx = 0.0, dy = 0.0, angle = 0.0;
  bool measured = false;  // false: no motion found between the two (left at zero)
};

// Makes the lossless twin of `clip_spec` at `path` (".mkv"): the same
// settings and seeds, encoded with ffv1. False with the generator's reason.
bool make_lossless_twin(const ClipSpec &clip_spec, const std::string &path, std::string *error);

// Decodes `clip` and `twin` as the optical measuring pass decodes a clip
// (its decoding detail, its measurement size and scaling) and measures every
// picture of the clip against the twin's picture of the same number: of the
// motions found, the one nearest to no motion. False with the reason when
// either cannot be decoded or their frame counts differ.
bool measure_displacements(const std::string &clip, const std::string &twin, std::vector<PictureDisplacement> *moved,
                           std::string *error);

// The camera poses of what the decoded pictures show: each frame's pose
// moved by its picture's displacement (poses and displacements of the same
// length; poses beyond the displacements stay as they are).
std::vector<CameraPose> decoded_poses(const std::vector<CameraPose> &poses,
                                      const std::vector<PictureDisplacement> &moved);

// The RMS of the displacements over the pictures measured: (dx, dy) as a
// 2-D length in pixels, the angle in degrees.
struct DisplacementSize {
  double shift_px = 0.0;
  double angle_deg = 0.0;
  int unmeasured = 0;  // pictures without a motion found
};
DisplacementSize displacement_size(const std::vector<PictureDisplacement> &moved);
