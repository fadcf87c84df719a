#include "vstab/report/path_plot_data.h"

#include "motion/path_optimizer.h"
#include "motion/smoothing.h"
#include "vstab/report/plot_text.h"

namespace {

// The largest |value| of one correction component (the others 0) under which
// a frame is still covered at `zoom`, found with the stabilization's own zoom
// rule. Translations are divided by the zoom before the warp, as the
// stabilization fits them.
double allowance(int component, double zoom, int width, int height) {
  auto covered = [&](double value) {
    Correction c{0.0, 0.0, 0.0};
    if (component == 0) c.tx = value / zoom;
    if (component == 1) c.ty = value / zoom;
    if (component == 2) c.angle = value;
    return choose_zoom(&c, 1, width, height, 0, nullptr) >= zoom - 1e-12;
  };
  double lo = 0.0, hi = component == 2 ? 1.0 : static_cast<double>(component == 0 ? width : height);
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2.0;
    (covered(mid) ? lo : hi) = mid;
  }
  return lo;
}

// The optical mode's optimiser run on the analysis's path, within the crop
// the default mode chooses with an automatic crop (as the job does with the
// path it measures).
bool optimised_plan(const std::vector<PathPoint> &raw, const PathPlotRequest &request,
                    std::vector<PathPoint> *smoothed) {
  MovingAveragePlan average;
  if (!plan_moving_average(raw, request.strength, request.width, request.height, 0, &average)) return false;
  const std::vector<int> one_part{0};
  PathPlanRequest plan;
  plan.path = &raw;
  plan.segment_starts = &one_part;
  plan.strength = request.strength;
  plan.zoom = average.zoom;
  plan.width = request.width;
  plan.height = request.height;
  return optimise_camera_path(plan, smoothed) == PathPlanStatus::Planned && smoothed->size() == raw.size();
}

}  // namespace

bool build_path_plot(const PathPlotRequest &request, const std::vector<PathPoint> &raw, PathPlotData *plot,
                     std::string *error) {
  plot->raw = raw;
  MovingAveragePlan average;
  if (!plan_moving_average(raw, request.strength, request.width, request.height, request.crop_max ? 1 : 0,
                           &average)) {
    *error = "oom";
    return false;
  }
  plot->zoom = average.zoom;
  double crop_percent = average.crop_percent;
  if (!request.optical) {
    plot->smoothed = std::move(average.smoothed);
    plot->title = format_text("%s: strength %d, zoom %.3f (crop %.1f %%)", request.title_name.c_str(),
                              request.strength, plot->zoom, crop_percent);
  } else {
    if (!optimised_plan(raw, request, &plot->smoothed)) {
      *error = "oom";
      return false;
    }
    // The job's own crop; without it, the one the drawn path needs.
    if (request.reported_crop_percent >= 0.0) {
      crop_percent = request.reported_crop_percent;
      plot->zoom = 1.0 - crop_percent / 100.0;
    } else {
      std::vector<Correction> corrections;
      if (!form_corrections(raw.data(), plot->smoothed.data(), static_cast<int>(raw.size()), corrections)) {
        *error = "oom";
        return false;
      }
      plot->zoom = fit_zoom(corrections, request.width, request.height, request.crop_max ? 1 : 0, &crop_percent);
    }
    plot->title = format_text("%s: optical mode, strength %d, zoom %.3f (crop %.1f %%%s)",
                              request.title_name.c_str(), request.strength, plot->zoom, crop_percent,
                              request.reported_crop_percent >= 0.0 ? ", as the job reported" : "");
    plot->raw_label = "camera path (analysis)";
    plot->smoothed_label = "optimised path";
    plot->note =
        "The optimised path is planned here from the analysis's path; the output follows the same optimiser "
        "run on the motion it measured again while rendering.";
  }
  plot->allowance = PathPoint{allowance(0, plot->zoom, request.width, request.height),
                              allowance(1, plot->zoom, request.width, request.height),
                              allowance(2, plot->zoom, request.width, request.height)};
  return true;
}
