// What path.png shows for one stabilization: the measured camera path, the
// smooth path of the mode the job ran in, and the crop window around it.
#pragma once

#include <string>
#include <vector>

#include "motion/path_point.h"
#include "vstab/report/path_plot.h"

struct PathPlotRequest {
  std::string title_name;  // the input's file name, for the title
  int strength = 5;
  bool crop_max = false;
  // The "optical" mode measures the motion again while it renders and
  // optimises its path within a crop; the drawing then shows the path the
  // same optimiser makes from the analysis's path, and the crop the job
  // reported (reported_crop_percent; negative: the job's report had none).
  bool optical = false;
  double reported_crop_percent = -1.0;
  int width = 0;  // the video's picture size
  int height = 0;
};

// Fills everything of `plot` but the times from the analysis's path `raw`:
// the smooth path (the default mode's moving average, or the optical mode's
// optimised path), the zoom, the crop window and the labels. False with a
// short reason in *error.
bool build_path_plot(const PathPlotRequest &request, const std::vector<PathPoint> &raw, PathPlotData *plot,
                     std::string *error);
