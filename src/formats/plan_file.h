// The plan file: what a stabilization applied, one CSV line per frame of its
// path, for plots and checks outside the library.
//
//   # mode=optical strength=7 zoom=0.973100 crop_percent=2.69
//   frame,camera_x,camera_y,camera_angle,path_x,path_y,path_angle,correction_x,correction_y,correction_angle,zoom
//   0,0.000000,0.000000,0.00000000,0.412000,...
//
// camera_*: the camera path the job worked from (measured, or the
// analysis's), path_*: the smooth path it followed, correction_*: what the
// warp applied to the frame, all in full-resolution pixels and radians;
// zoom: the frame's magnification (the job's zoom times the frame's own
// scale). A frame past the path's last row takes that row's correction.
#pragma once

#include <cstdio>
#include <vector>

#include "motion/path_point.h"
#include "motion/smoothing.h"

struct PlanTable {
  const char *mode = "smooth";
  int strength = 5;
  double zoom = 1.0;
  double crop_percent = 0.0;
  const std::vector<PathPoint> *camera = nullptr;     // n points
  const std::vector<PathPoint> *followed = nullptr;   // n points
  const std::vector<Correction> *corrections = nullptr;  // n corrections
};

// Writes the table to an open stream; false when a write failed.
bool write_plan(std::FILE *stream, const PlanTable &table);
