// The corrections and the crop zoom of the "optical" mode.
#include "pipeline/optical_plan.h"

#include "motion/path_optimizer.h"

namespace {

// The zoom the default mode chooses for this path and strength with an
// automatic crop: the optical path is kept within it, so it never crops more.
bool default_mode_zoom(const OpticalPlanRequest &request, double *zoom) {
  MovingAveragePlan plan;
  if (!plan_moving_average(*request.coarse, request.strength, request.width, request.height, 0, &plan)) return false;
  *zoom = plan.zoom;
  return true;
}

}  // namespace

MeasureStatus plan_optical_corrections(const OpticalPlanRequest &request, const JobControl &control,
                                       OpticalPlan *plan, JobError *error) {
  double target_zoom = 1.0;
  if (!default_mode_zoom(request, &target_zoom)) {
    error->fail_job(ErrorCause::OutOfMemory, "oom");
    return MeasureStatus::Failed;
  }
  MeasuredPath measured;
  const MeasureStatus status = measure_camera_path(request.input_path, *request.coarse, control, &measured, error);
  if (status != MeasureStatus::Measured) return status;
  plan->failed_pairs = measured.failed_pairs;

  PathPlanRequest path_request;
  path_request.path = &measured.path;
  path_request.segment_starts = &measured.segment_starts;
  path_request.strength = request.strength;
  path_request.zoom = target_zoom;
  path_request.width = request.width;
  path_request.height = request.height;
  std::vector<PathPoint> smooth;
  const PathPlanStatus planned = optimise_camera_path(path_request, &smooth);
  if (planned == PathPlanStatus::SolverFailed) {
    error->fail_job(ErrorCause::Internal, "camera path optimisation failed");
    return MeasureStatus::Failed;
  }
  const int n = static_cast<int>(measured.path.size());
  if (planned == PathPlanStatus::OutOfMemory ||
      !form_corrections(measured.path.data(), smooth.data(), n, plan->corrections)) {
    error->fail_job(ErrorCause::OutOfMemory, "oom");
    return MeasureStatus::Failed;
  }
  // The constraint above is linear in the angle: the exact check of every
  // frame's corners chooses the zoom that keeps them all covered.
  plan->zoom = fit_zoom(plan->corrections, request.width, request.height, request.crop_max, &plan->crop_percent);
  return MeasureStatus::Measured;
}
