#include "pipeline/path_checks.h"

#include "platform/files.h"

namespace {

bool given(const char *path) { return path != nullptr && path[0] != '\0'; }

// True when `path` is given and names the file `file` stands for.
bool names(const FileId &file, const char *path) { return given(path) && same_file(file, file_id(path)); }

}  // namespace

const char *stabilize_path_problem(const char *input, const char *output, const char *transforms,
                                   const char *settings) {
  if (!given(output)) return nullptr;
  const FileId out = file_id(output);
  if (names(out, input)) return "output path is the input";
  if (names(out, transforms)) return "output path is the transforms file";
  if (names(out, settings)) return "output path is the settings file";
  if (file_kind(output) == FileKind::Other) return "output path is not a regular file";
  // Else the job would render the whole video and fail only at the end.
  if (!name_fits_file_system(output)) return "output file name too long";
  return nullptr;
}

const char *analysis_path_problem(const char *input, const char *settings) {
  if (!given(settings)) return nullptr;
  if (names(file_id(settings), input)) return "settings path is the input";
  if (file_kind(settings) == FileKind::Other) return "settings path is not a regular file";
  if (!name_fits_file_system(settings)) return "settings file name too long";
  return nullptr;
}

const char *transforms_output_problem(const char *transforms, const char *output) {
  if (!given(output) || !given(transforms)) return nullptr;
  return names(file_id(output), transforms) ? "output path is the transforms file" : nullptr;
}

const char *settings_transforms_problem(const char *settings, const char *transforms) {
  if (!given(settings) || !given(transforms)) return nullptr;
  return names(file_id(settings), transforms) ? "settings path is the transforms file" : nullptr;
}

const char *plan_path_problem(const char *plan, const char *input, const char *output, const char *transforms,
                              const char *settings) {
  if (!given(plan)) return nullptr;
  const FileId file = file_id(plan);
  if (names(file, input)) return "plan path is the input";
  if (names(file, output)) return "plan path is the output";
  if (names(file, transforms)) return "plan path is the transforms file";
  if (names(file, settings)) return "plan path is the settings file";
  if (file_kind(plan) == FileKind::Other) return "plan path is not a regular file";
  return nullptr;
}

const char *compare_path_problem(const char *compare, const char *input, const char *output, const char *plan,
                                 const char *transforms, const char *settings) {
  if (!given(compare)) return nullptr;
  const FileId file = file_id(compare);
  if (names(file, input)) return "compare path is the input";
  if (names(file, output)) return "compare path is the output";
  if (names(file, plan)) return "compare path is the plan";
  if (names(file, transforms)) return "compare path is the transforms file";
  if (names(file, settings)) return "compare path is the settings file";
  if (file_kind(compare) == FileKind::Other) return "compare path is not a regular file";
  // Else the job would render the whole video and fail only at the end.
  if (!name_fits_file_system(compare)) return "compare file name too long";
  return nullptr;
}

const char *plan_transforms_problem(const char *plan, const char *transforms) {
  if (!given(plan) || !given(transforms)) return nullptr;
  return names(file_id(plan), transforms) ? "plan path is the transforms file" : nullptr;
}

const char *compare_transforms_problem(const char *compare, const char *transforms) {
  if (!given(compare) || !given(transforms)) return nullptr;
  return names(file_id(compare), transforms) ? "compare path is the transforms file" : nullptr;
}
