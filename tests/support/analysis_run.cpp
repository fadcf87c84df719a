/*
 * Fills an analysis request from the test's paths and runs it, returning run_analysis's result as
 * is.
 */
#include "support/analysis_run.h"

#include "platform/clock.h"

AnalysisResult analyze_into(const std::string &input, const std::string &trf, const std::string &settings,
                            const JobControl &control) {
  AnalysisRequest request;
  // These point into the caller's strings, which outlive the request because it lives only until
  // run_analysis returns.
  request.input_path = input.c_str();
  request.trf_path = trf.c_str();
  request.trf_mode = CreateMode::Exclusive;
  request.settings_path = settings.c_str();
  request.settings_mode = CreateMode::Replace;
  request.start = perf_now();
  return run_analysis(request, control);
}
