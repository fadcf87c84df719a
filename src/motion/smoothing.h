// Path smoothing, correction forming and the crop zoom of a stabilization.
#pragma once

#include <vector>

#include "motion/path_point.h"

// A correction in the warp's convention: tx, ty output pixels, angle radians,
// and the frame's own magnification of the area it samples (the optical
// mode's smoothing of the camera's zoom; the warp samples at the job's zoom
// times it, so 1 leaves the job's zoom alone).
struct Correction {
  double tx;
  double ty;
  double angle;
  double scale = 1.0;
};

// Radius of the averaging window for a strength: (3 * strength) / 2 + 1, at least 1.
int smoothing_radius(int strength);

// Centred moving average of the n >= 2 points of `path` (window clipped at the ends).
// Returns false when the smoothed path cannot be allocated.
bool smooth_path(const PathPoint *path, int n, int strength, std::vector<PathPoint> &smoothed);

// One correction per row, taking each frame from the raw path onto the smoothed one.
// Returns false when the table cannot be allocated.
bool form_corrections(const PathPoint *path, const PathPoint *smoothed, int n,
                      std::vector<Correction> &corrections);

// The largest zoom (0.6 .. 1) under which every warped frame (sampled at
// the zoom times its correction's scale) covers the picture; 1 when
// crop_max is set. Writes (1 - zoom) * 100 to *crop_percent.
double choose_zoom(const Correction *corrections, int n, int width, int height, int crop_max,
                   double *crop_percent);

// Chooses the zoom and fits the corrections to it. The warp shifts the
// picture before it magnifies it, so a shift t moves the content by only
// zoom * scale * t on the output: the translations are divided by that,
// which in turn needs a smaller zoom to cover the frame; a few rounds settle
// it. The returned zoom is the one chosen for the final table (so every
// frame stays covered), and crop_percent is written as choose_zoom does.
double fit_zoom(std::vector<Correction> &corrections, int width, int height, int crop_max,
                double *crop_percent);

// fit_zoom, with a zoom that may not go below `min_zoom` (a cap on the crop,
// 0.6 .. 1): a frame that would need more is moved only as far towards its
// correction as the capped crop reaches (its translation, turn and scale
// shrunk alike), so no frame shows a border.
double fit_zoom_within(std::vector<Correction> &corrections, int width, int height, int crop_max, double min_zoom,
                       double *crop_percent);

// What a stabilization may ask of a plan beyond its strength: the horizon
// held (the smooth angle the path's mean), and the least zoom the crop may
// come to.
struct PlanLimits {
  bool lock_horizon = false;
  double min_zoom = 0.6;
};

// The mean angle of a path: the roll a held horizon keeps.
double mean_angle(const std::vector<PathPoint> &path);

// The default mode's plan for a path of n >= 2 points: its moving average at
// this strength, the corrections onto it and the zoom fitted to them, as
// fit_zoom chooses it (within the limits: with the default ones, exactly
// that).
struct MovingAveragePlan {
  std::vector<PathPoint> smoothed;
  std::vector<Correction> corrections;
  double zoom = 1.0;
  double crop_percent = 0.0;
};

// Fills *plan; false when memory runs out.
bool plan_moving_average(const std::vector<PathPoint> &path, int strength, int width, int height, int crop_max,
                         MovingAveragePlan *plan, const PlanLimits &limits = {});
