#include "vstab/run_report.h"

#include "formats/settings_file.h"
#include "vstab/report/report.h"
#include "vstab/report_json.h"

std::string report_dir_for(const StabilizeOptions &options, const std::string &input) {
  return options.output_dir.empty() ? options.report_dir : batch_report_dir(options.report_dir, input);
}

std::string write_run_report(const StabilizeOptions &options, const StabilizeRun &run, const std::string &dir) {
  std::string transforms = run.transforms;
  if (transforms.empty() && !options.settings.empty()) {
    // The transforms file the settings file names, found as the library finds it.
    char found[1024] = {0};
    JobError ignored;
    if (scan_settings_for_transforms(options.settings.c_str(), kTransformsKey, found, &ignored)) transforms = found;
  }
  if (transforms.empty()) return "report: no transforms file to draw the path from";
  ReportRequest request{run.input, run.output, transforms, run.strength, options.crop_max, dir};
  request.optical = options.mode == "optical";
  request.overwrite = options.overwrite;
  request.reported_crop_percent = ReportJson(run.report.c_str()).number("crop_percent", -1.0);
  std::string error;
  return write_report(request, &error) ? std::string() : "report: " + error;
}
