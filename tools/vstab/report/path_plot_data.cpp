#include "vstab/report/path_plot_data.h"

#include <cmath>

#include "vstab/report/plot_text.h"

namespace {

// True when the picture turned by `angle` and magnified by 1 / zoom about
// its centre still covers the frame: every corner of the output, turned
// back, lands inside the source.
bool turn_covered(double angle, double zoom, int width, int height) {
  const double cx = width / 2.0, cy = height / 2.0;
  const double c = std::fabs(std::cos(angle)), s = std::fabs(std::sin(angle));
  return (cx * c + cy * s) * zoom <= cx && (cx * s + cy * c) * zoom <= cy;
}

}  // namespace

PathPoint crop_allowance(double zoom, int width, int height) {
  // A shift moves the content by at most half the room the zoom leaves.
  PathPoint allowance{width / 2.0 * (1.0 - zoom), height / 2.0 * (1.0 - zoom), 0.0};
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2.0;
    (turn_covered(mid, zoom, width, height) ? lo : hi) = mid;
  }
  allowance.angle = lo;
  return allowance;
}

void build_path_plot(const PlanCsv &plan, const std::string &title_name, int width, int height, PathPlotData *plot) {
  plot->raw.clear();
  plot->smoothed.clear();
  for (const PlanRow &row : plan.rows) {
    plot->raw.push_back(PathPoint{row.camera_x, row.camera_y, row.camera_angle});
    plot->smoothed.push_back(PathPoint{row.path_x, row.path_y, row.path_angle});
  }
  plot->zoom = plan.zoom;
  plot->title = format_text("%s: %s mode, strength %d, zoom %.3f (crop %.1f %%)", title_name.c_str(),
                            plan.mode.c_str(), plan.strength, plan.zoom, plan.crop_percent);
  const bool optical = plan.mode == "optical";
  plot->raw_label = optical ? "camera path (measured)" : "camera path (analysis)";
  plot->smoothed_label = "path followed";
  plot->note = "";
  plot->allowance = crop_allowance(plan.zoom, width, height);
}
