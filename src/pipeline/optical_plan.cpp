// The corrections and the crop zoom of the "optical" mode.
#include "pipeline/optical_plan.h"

#include <algorithm>
#include <new>

#include "formats/settings_file.h"
#include "motion/camera_plan.h"
#include "motion/shakiness.h"
#include "pipeline/row_executor.h"

// A cap of the caller's decides the result on its own. For example, max_crop 10 gives 1 - 0.10 =
// 0.9, and 50 would give 0.5, which is raised to 0.6.
double optical_min_zoom(const OpticalPlanRequest &request, int strength, const std::vector<PathPoint> &measured) {
  if (request.max_crop >= 0) return std::clamp(1.0 - request.max_crop / 100.0, 0.6, 1.0);
  MovingAveragePlan average;
  const std::vector<PathPoint> &bounding = request.coarse != nullptr ? *request.coarse : measured;
  // An allocation failure is turned into bad_alloc so that the caller's catch reports it as "oom".
  if (!plan_moving_average(bounding, strength, request.width, request.height, 0, &average))
    throw std::bad_alloc();
  double zoom = average.zoom;
  // A held horizon can only lower the floor, to whatever its turns need.
  if (request.lock_horizon)
    zoom = std::min(zoom, horizon_zoom(measured, mean_angle(measured), request.width, request.height));
  return std::max(0.6, zoom);
}

MeasureStatus plan_optical_corrections(const OpticalPlanRequest &request, const JobControl &control,
                                       OpticalPlan *plan, JobError *error) {
  MeasuredPath measured;
  // The measured path gets as many rows as the analysis's path, or one per decoded frame when
  // there is no analysis path.
  const int rows = request.coarse != nullptr ? static_cast<int>(request.coarse->size()) : kEveryFrame;
  const MeasureStatus status = measure_camera_path(request.input_path, rows, control, &measured, error);
  if (status != MeasureStatus::Measured) return status;
  plan->failed_pairs = measured.failed_pairs;
  // An automatic strength is judged from the measured path, not from the analysis's path.
  plan->strength = request.auto_strength
                       ? suggested_strength(path_shakiness(measured.path, request.width, request.height))
                       : request.strength;

  CameraPlanRequest camera;
  camera.measured = &measured;
  camera.strength = plan->strength;
  camera.width = request.width;
  camera.height = request.height;
  camera.fps = request.fps;
  camera.full_frame = request.crop_max != 0;
  camera.lock_horizon = request.lock_horizon;
  // The crop's search shares its plans, and a plan its x and y, with the
  // row executor's helper thread.
  camera.split = run_rows_split;
  CameraPlan planned;
  // The status starts as OutOfMemory, so a bad_alloc swallowed below falls into the "oom" branch.
  PathPlanStatus planned_status = PathPlanStatus::OutOfMemory;
  try {
    camera.min_zoom = optical_min_zoom(request, plan->strength, measured.path);
    planned_status = plan_camera(camera, &planned);
  } catch (const std::bad_alloc &) {
  }
  if (planned_status == PathPlanStatus::SolverFailed) {
    error->fail_job(ErrorCause::Internal, "camera path optimisation failed");
    return MeasureStatus::Failed;
  }
  if (planned_status == PathPlanStatus::OutOfMemory) {
    error->fail_job(ErrorCause::OutOfMemory, "oom");
    return MeasureStatus::Failed;
  }
  // The measured path is moved only after plan_camera, which reads it through camera.measured, has
  // finished.
  plan->camera = std::move(measured.path);
  plan->smooth = std::move(planned.smooth);
  plan->corrections = std::move(planned.corrections);
  plan->zoom = planned.zoom;
  plan->crop_percent = planned.crop_percent;
  return MeasureStatus::Measured;
}
