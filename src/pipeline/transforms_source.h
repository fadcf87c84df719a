// Finding and loading the camera path a stabilization works from, and
// refusing one that does not belong to the input.
#pragma once

#include <vector>

#include "base/job_error.h"
#include "motion/path_point.h"
#include "platform/files.h"

// Where a stabilization may find its transforms, in the order they are
// tried. Every text may be empty, none may be null.
struct TransformsSources {
  const char *option = "";      // the "transforms" option
  const char *registered = "";  // what the analysis registry holds for the input
  // The input as the registered analysis read it (identity, size,
  // modification time); null or not known: not compared.
  const FileStamp *registered_input = nullptr;
  const char *settings = "";    // the "settings" option: a settings file naming the transforms
  const char *own = "";         // the job's own temporary transforms name
};

// The input the camera path must fit.
struct TransformsInput {
  const char *path = "";
  int width = 0, height = 0;
  FileStamp stamp{};  // as the stabilization opened it
};

enum class TransformsStatus {
  Loaded,
  Missing,   // no source gave a loadable path: the reason (if any) in error's process-wide text
  Mismatch,  // the path does not belong to the input: both texts of error name why
};

// Tries, in order: the "transforms" option; the registry's entry; the
// transforms path named in the "settings" option's file. The chosen path is
// copied into chosen (kPathSize bytes; left as it is when no source gave
// one). Loaded with at least two points. Mismatch, with one of these
// messages:
//   "input %s changed since it was analyzed (%s); analyze it again" (a
//     registry entry; another file, its size or its modification time)
//   "settings file %s is for a %dx%d video, the input is %dx%d"
//   "transforms file %s moves the camera %.0f px between rows %d and %d,
//     more than the %dx%d frame's diagonal"
//   "transforms file %s turns the camera %.2f rad between rows %d and %d,
//     more than a quarter turn"
TransformsStatus load_job_transforms(const TransformsSources &sources, const TransformsInput &input,
                                     std::vector<PathPoint> &path, char *chosen, JobError *error);
