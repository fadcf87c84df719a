#include "support/pass_runs.h"

#include "platform/clock.h"

AnalysisResult analyze_into(const std::string &input, const std::string &trf, const std::string &settings,
                            const JobControl &control) {
  // The request's file modes are already those: transforms new, settings replaced.
  return run_analysis({.input_path = input.c_str(), .trf_path = trf.c_str(), .settings_path = settings.c_str(),
                       .start = perf_now()},
                      control);
}

StabilizeResult stabilize_into(const std::string &input, const std::string &output, const std::string &trf,
                               const JobControl &control, bool optical) {
  StabilizeRequest request;
  request.input_path = input.c_str();
  request.output_path = output.c_str();
  request.transforms.option = trf.c_str();
  request.optical = optical;
  request.start = perf_now();
  return run_stabilize(request, control);
}
