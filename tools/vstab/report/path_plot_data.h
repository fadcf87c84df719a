// What path.png shows for one stabilization: the camera path it worked
// from, the path it followed and the crop window around it, all as its plan
// file says.
#pragma once

#include <string>

#include "vstab/report/plan_csv.h"
#include "vstab/report/path_plot.h"

// Fills everything of `plot` but the times from the plan: both paths, the
// zoom, the crop window (for the picture size width x height) and the
// labels; title_name is the input's file name.
void build_path_plot(const PlanCsv &plan, const std::string &title_name, int width, int height, PathPlotData *plot);

// How far a frame may stray from the followed path along x, y (pixels) or
// in angle (radians), one at a time, before a border shows at `zoom`.
PathPoint crop_allowance(double zoom, int width, int height);
