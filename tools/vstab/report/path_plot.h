// path.png: the camera path over time, raw and smoothed, with the crop window.
#pragma once

#include <string>
#include <vector>

#include "motion/path_point.h"
#include "platform/file_commit.h"

struct PathPlotData {
  std::vector<double> times;         // seconds, one per path row
  std::vector<PathPoint> raw;        // the measured path
  std::vector<PathPoint> smoothed;   // the path the stabilization follows
  // How far a frame may stray from the smoothed path, along one axis at a
  // time, before a border shows under the chosen zoom: x and y in pixels,
  // angle in radians.
  PathPoint allowance{0.0, 0.0, 0.0};
  double zoom = 1.0;
  std::string title;
  std::string raw_label = "raw camera path";    // the legend's names of the two lines
  std::string smoothed_label = "smoothed path";
  std::string note;                             // a line under the title about what is drawn ("": none)
};

inline constexpr int kPathPlotWidth = 1200;
inline constexpr int kPathPlotHeight = 900;

// Draws the plot (kPathPlotWidth x kPathPlotHeight) and writes it as a PNG
// at `path` (see write_png_file for `rule`). False with a short reason in
// *error.
bool draw_path_plot(const PathPlotData &data, const std::string &path, CommitRule rule, std::string *error);
