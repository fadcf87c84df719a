#include "vstab/stabilize_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "videostabilizer.h"
#include "vstab/options_json.h"
#include "vstab/report/plan_csv.h"
#include "vstab/report/report.h"
#include "vstab/report_json.h"

namespace {

// The strength when no analysis of this run suggests one.
constexpr int kDefaultStrength = 5;

// The transforms and settings files an analysis of this run wrote; they
// exist only to serve its stabilization and go when the run ends.
struct AnalysisFiles {
  std::string transforms;
  std::string settings;
  AnalysisFiles() = default;
  AnalysisFiles(const AnalysisFiles &) = delete;
  AnalysisFiles &operator=(const AnalysisFiles &) = delete;
  ~AnalysisFiles() {
    if (!transforms.empty()) unlink(transforms.c_str());
    if (!settings.empty()) unlink(settings.c_str());
  }
};

// A temporary plan file the run asks for when the caller keeps none. Its
// name is made unique in the run's private temporary directory, then freed:
// the job writes the plan as a new file, since it may replace nothing when
// the run may not.
struct TemporaryPlan {
  std::string path;
  TemporaryPlan() {
    const char *dir = std::getenv("TMPDIR");
    std::string name = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/vstab_plan_XXXXXX";
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    const int fd = mkstemp(text.data());
    if (fd < 0) return;
    close(fd);
    unlink(text.data());
    path = text.data();
  }
  TemporaryPlan(const TemporaryPlan &) = delete;
  TemporaryPlan &operator=(const TemporaryPlan &) = delete;
  ~TemporaryPlan() {
    if (!path.empty()) unlink(path.c_str());
  }
};

}  // namespace

bool names_directory(const std::string &output) {
  struct stat info;
  return !output.empty() && (output.back() == '/' || (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)));
}

namespace {

// Why `output` cannot be written from `input`, before any work; "" when it
// can. Each case says what is wrong: --overwrite is suggested only where it
// helps.
std::string output_problem(const std::string &input, const std::string &output, bool overwrite) {
  if (same_file(file_id(input.c_str()), file_id(output.c_str()))) return "the output " + output + " is the input";
  struct stat info;
  const bool taken = lstat(output.c_str(), &info) == 0;
  if (output.empty()) return "empty output path";
  if (names_directory(output))
    return output + " names a directory: name the output file, or give -o DIR for a batch";
  if (file_kind(output.c_str()) == FileKind::Other) return output + " is not a regular file";
  if (!name_fits_file_system(output.c_str())) return "output file name too long: " + output;
  if (taken && !overwrite) return output + " exists (--overwrite replaces it)";
  return "";
}

// Follows the job that a start call gave `id` (negative: it did not start);
// true with its report when it succeeded, otherwise false with the reason
// in run->error or run->stop_signal.
bool run_job(int id, ProgressStyle style, const std::string &label, StabilizeRun *run, std::string *report) {
  if (id < 0) {
    run->error = videostabilizer_last_error();
    return false;
  }
  JobEnd end = follow_job(id, style, label);
  run->stop_signal = end.stop_signal;
  if (!end.done()) {
    if (run->stop_signal == 0) run->error = end.error();
    return false;
  }
  *report = end.report;
  return true;
}

// Analyzes run->input, noting the files the analysis wrote and, when no
// strength was given, taking the one it suggests.
bool analyze_first(StabilizeRun *run, ProgressStyle style, AnalysisFiles *files) {
  std::string report_text;
  if (!run_job(videostabilizer_analyze_start(run->input.c_str(), nullptr), style, "analyze   " + run->input, run,
               &report_text)) {
    return false;
  }
  ReportJson report(report_text.c_str());
  files->transforms = report.text("transforms_path");
  files->settings = report.text("settings_path");
  run->transforms = files->transforms;
  if (run->strength < 0) run->strength = static_cast<int>(report.number("suggested_strength", kDefaultStrength));
  return true;
}

}  // namespace

StabilizeRun stabilize_one(const StabilizeOptions &options, const std::string &input, const std::string &output,
                           const std::string &report_dir, const AfterStabilize &after) {
  StabilizeRun run;
  run.input = input;
  run.output = output;
  run.mode = options.mode;
  run.strength = options.strength;
  run.transforms = options.transforms;
  run.error = output_problem(input, output, options.overwrite);
  if (!run.error.empty()) return run;
  ProgressStyle style = progress_style(options.quiet);
  AnalysisFiles analysis;
  const bool smooth = options.mode == "smooth";
  if (smooth && options.transforms.empty() && options.settings.empty() && !analyze_first(&run, style, &analysis)) {
    return run;
  }
  // The smooth mode's strength is known by now; the optical mode's, when
  // not given, comes from the shake its stabilization measures.
  if (smooth && run.strength < 0) run.strength = kDefaultStrength;
  TemporaryPlan temporary;
  run.plan = report_dir.empty() ? temporary.path : report_plan_path(report_dir);
  if (run.plan.empty()) {
    run.error = "cannot make a temporary file for the plan";
    return run;
  }
  if (!report_dir.empty()) run.compare = report_compare_path(report_dir);

  std::string options_json = stabilize_options_json(options, run.strength, run.plan, run.compare);
  int id = videostabilizer_stabilize_start(input.c_str(), output.c_str(), options_json.c_str());
  if (!run_job(id, style, "stabilize " + input, &run, &run.report)) return run;
  run.strength = plan_strength(run.plan, run.strength);
  if (after) run.error = after(run);
  return run;
}
