/*
 * Refuses, before anything is written, the paths a job would write when they name a file the job
 * reads or another file it writes, and names that could only fail once rendering ends. Files are
 * compared through file_id and same_file, never as text. A null or empty path is never compared
 * with anything. Each check returns the first problem it meets, in this order: clashes with other
 * files, then an existing non-regular file, then a name that is too long. Otherwise it returns
 * null. The plan and compare checks share written_file_problem, which takes a table of texts.
 */
#include "pipeline/path_checks.h"

#include "platform/files.h"

namespace {

// Null and empty count the same: an option that is not set matches no file.
bool given(const char *path) { return path != nullptr && path[0] != '\0'; }

// True when `path` is given and names the file `file` stands for.
bool names(const FileId &file, const char *path) { return given(path) && same_file(file, file_id(path)); }

}  // namespace

const char *stabilize_path_problem(const char *input, const char *output, const char *transforms,
                                   const char *settings) {
  if (!given(output)) return nullptr;
  // The output's identity is looked up once and reused for all three comparisons.
  const FileId out = file_id(output);
  if (names(out, input)) return "output path is the input";
  if (names(out, transforms)) return "output path is the transforms file";
  if (names(out, settings)) return "output path is the settings file";
  // This comes after the identity checks, so their more specific message wins.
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
  // If either path is missing there is nothing to compare, and the result is no problem.
  if (!given(output) || !given(transforms)) return nullptr;
  return names(file_id(output), transforms) ? "output path is the transforms file" : nullptr;
}

const char *settings_transforms_problem(const char *settings, const char *transforms) {
  if (!given(settings) || !given(transforms)) return nullptr;
  return names(file_id(settings), transforms) ? "settings path is the transforms file" : nullptr;
}

namespace {

// What a file the job writes beside its output (the plan, the
// before-and-after video) is refused with, for each file it may not be.
struct WrittenFileTexts {
  // A null text skips the comparison it belongs to.
  const char *is_input, *is_output, *is_plan, *is_transforms, *is_settings, *not_regular, *too_long;
};
// The null is_plan keeps a plan path from being compared with itself.
constexpr WrittenFileTexts kPlanTexts{"plan path is the input",          "plan path is the output",
                                      nullptr,                           "plan path is the transforms file",
                                      "plan path is the settings file", "plan path is not a regular file",
                                      "plan file name too long"};
constexpr WrittenFileTexts kCompareTexts{"compare path is the input",          "compare path is the output",
                                         "compare path is the plan",           "compare path is the transforms file",
                                         "compare path is the settings file", "compare path is not a regular file",
                                         "compare file name too long"};

const char *written_file_problem(const WrittenFileTexts &texts, const char *path, const char *input,
                                 const char *output, const char *plan, const char *transforms,
                                 const char *settings) {
  if (!given(path)) return nullptr;
  const FileId file = file_id(path);
  const struct {
    const char *path;
    const char *problem;
  } others[] = {{input, texts.is_input},
                {output, texts.is_output},
                {plan, texts.is_plan},
                {transforms, texts.is_transforms},
                {settings, texts.is_settings}};
  // The others are tried in a fixed order, and the first file that matches gives the message.
  for (const auto &other : others)
    if (other.problem != nullptr && names(file, other.path)) return other.problem;
  if (file_kind(path) == FileKind::Other) return texts.not_regular;
  // Else the job would render the whole video and fail only at the end.
  if (!name_fits_file_system(path)) return texts.too_long;
  return nullptr;
}

}  // namespace

const char *plan_path_problem(const char *plan, const char *input, const char *output, const char *transforms,
                              const char *settings) {
  // The plan argument is null because the plan is the path being checked.
  return written_file_problem(kPlanTexts, plan, input, output, nullptr, transforms, settings);
}

const char *compare_path_problem(const char *compare, const char *input, const char *output, const char *plan,
                                 const char *transforms, const char *settings) {
  // The compare video, unlike the plan, is also checked against the plan file.
  return written_file_problem(kCompareTexts, compare, input, output, plan, transforms, settings);
}

const char *plan_transforms_problem(const char *plan, const char *transforms) {
  // This reuses the table's text, so the message matches the one plan_path_problem would give.
  return given(plan) && names(file_id(plan), transforms) ? kPlanTexts.is_transforms : nullptr;
}

const char *compare_transforms_problem(const char *compare, const char *transforms) {
  return given(compare) && names(file_id(compare), transforms) ? kCompareTexts.is_transforms : nullptr;
}
