#include "pipeline/transforms_source.h"

#include "base/text.h"
#include "formats/settings_file.h"
#include "formats/transforms_file.h"
#include "motion/path_plausibility.h"

namespace {

// What differs between the input an analysis read and the one at hand, or
// null when nothing does (or either could not be looked at).
const char *input_difference(const FileStamp *analysed, const FileStamp &now) {
  if (analysed == nullptr || !analysed->known || !now.known) return nullptr;
  if (analysed->dev != now.dev || analysed->ino != now.ino) return "another file";
  if (analysed->size != now.size) return "its size";
  if (analysed->mtime_sec != now.mtime_sec || analysed->mtime_nsec != now.mtime_nsec)
    return "its modification time";
  return nullptr;
}

// A settings file that records another picture size than the input's was
// written for another video. One that records none is not judged.
bool settings_fit(const char *settings, const TransformsInput &input, JobError *error) {
  int width = 0, height = 0;
  if (!scan_settings_picture_size(settings, &width, &height)) return true;
  if (width == input.width && height == input.height) return true;
  error->fail(ErrorCause::NoTransforms, "settings file %s is for a %dx%d video, the input is %dx%d", settings, width, height, input.width,
              input.height);
  return false;
}

bool steps_possible(const char *transforms, const std::vector<PathPoint> &path, const TransformsInput &input,
                    JobError *error) {
  ImpossibleStep step;
  if (!find_impossible_step(path, input.width, input.height, &step)) return true;
  if (step.turn) {
    error->fail(ErrorCause::NoTransforms, "transforms file %s turns the camera %.2f rad between rows %d and %d, more than a quarter turn",
                transforms, step.amount, step.row, step.row + 1);
  } else {
    error->fail(ErrorCause::NoTransforms, "transforms file %s moves the camera %.0f px between rows %d and %d, more than the %dx%d frame's "
                "diagonal",
                transforms, step.amount, step.row, step.row + 1, input.width, input.height);
  }
  return false;
}

TransformsStatus load_checked(const char *transforms, const TransformsInput &input, std::vector<PathPoint> &path,
                              JobError *error) {
  if (!load_transforms(transforms, path, error)) return TransformsStatus::Missing;
  return steps_possible(transforms, path, input, error) ? TransformsStatus::Loaded : TransformsStatus::Mismatch;
}

}  // namespace

TransformsStatus load_job_transforms(const TransformsSources &sources, const TransformsInput &input,
                                     std::vector<PathPoint> &path, char *chosen, JobError *error) {
  if (sources.option[0]) {
    copy_text(chosen, kPathSize, sources.option);
    return load_checked(chosen, input, path, error);
  }
  if (sources.registered[0]) {
    copy_text(chosen, kPathSize, sources.registered);
    if (const char *what = input_difference(sources.registered_input, input.stamp)) {
      error->fail(ErrorCause::NoTransforms, "input %s changed since it was analyzed (%s); analyze it again", input.path, what);
      return TransformsStatus::Mismatch;
    }
    return load_checked(chosen, input, path, error);
  }
  if (sources.settings[0]) {
    char found[kPathSize];
    if (scan_settings_for_transforms(sources.settings, kTransformsKey, found, error)) {
      copy_text(chosen, kPathSize, found);
      if (!settings_fit(sources.settings, input, error)) return TransformsStatus::Mismatch;
      return load_checked(chosen, input, path, error);
    }
    // Nothing usable in the named settings file: the job's own settings file
    // is never an analysis's (see below), so there is nothing left to try.
    return TransformsStatus::Missing;
  }
  // The job's own temporary names were generated for this job and no
  // analysis of this process wrote them; a file standing there was left by
  // another process, for another video, and is not read.
  error->note("cannot read transforms %s (run analyze first)", sources.own);
  return TransformsStatus::Missing;
}
