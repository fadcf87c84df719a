/*
 * Chooses each input's report folder and draws a finished run's pictures there, giving any failure
 * back as text.
 */
#include "vstab/run_report.h"

#include "vstab/report/report.h"

std::string report_dir_for(const StabilizeOptions &options, const std::string &input) {
  return options.output_dir.empty() ? options.report_dir : batch_report_dir(options.report_dir, input);
}

std::string write_run_report(const StabilizeOptions &options, const StabilizeRun &run, const std::string &dir) {
  ReportRequest request{run.input, run.plan, run.compare, dir};
  request.overwrite = options.overwrite;
  std::string error;
  // Success is the empty string, so a caller tests the returned text rather than a flag.
  return write_report(request, &error) ? std::string() : "report: " + error;
}
