// Reading the plan file a stabilization wrote ("plan" option): its first
// line's facts and one row per frame.
#pragma once

#include <string>
#include <vector>

struct PlanRow {
  double camera_x = 0, camera_y = 0, camera_angle = 0;  // the camera path, pixels and radians
  double path_x = 0, path_y = 0, path_angle = 0;        // the path the output followed
  double zoom = 1;                                      // the frame's magnification
};

struct PlanCsv {
  std::string mode;
  int strength = -1;
  double zoom = 1.0;
  double crop_percent = 0.0;
  std::vector<PlanRow> rows;
};

// Reads the plan at `path`; false when it cannot be read or is not a plan.
bool read_plan_csv(const std::string &path, PlanCsv *plan);

// The strength the plan at `path` was made with, or `fallback` when it
// cannot be read.
int plan_strength(const std::string &path, int fallback);
