/*
 * Runs the stabilizer's passes for tests. analyze_into and stabilize_into build requests for the
 * analysis and stabilize passes directly. analyze_and_stabilize runs analysis into a transforms
 * file in a TempDir, then stabilizes through videostabilizer_stabilize with a JSON options string.
 */
#include "support/pass_runs.h"

#include "platform/clock.h"
#include "videostabilizer.h"

// The request holds c_str pointers into the caller's strings, which live for the whole call.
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

std::string analyze_and_stabilize(TempDir &dir, const std::string &input, const std::string &output,
                                  const std::string &options, std::string *report_text) {
  // The counter gives each call in the process its own transforms file (clip1.trf, clip2.trf), so
  // runs in one TempDir do not overwrite each other.
  static int runs = 0;
  const std::string trf = dir.file("clip" + std::to_string(++runs) + ".trf");
  if (analyze_into(input, trf, trf + ".json").outcome != PassOutcome::Done) return "analysis failed";
  // options is added as further JSON members: "\"x\":1" gives {"transforms":"…","x":1}.
  std::string json = "{\"transforms\":\"" + trf + "\"" + (options.empty() ? "" : "," + options) + "}";
  const char *report = nullptr;
  const int done = videostabilizer_stabilize(input.c_str(), output.c_str(), json.c_str(), &report);
  if (report_text != nullptr) *report_text = report != nullptr ? report : "";
  // An empty string means success; otherwise the library's last error text is returned.
  if (done == 1) return "";
  return videostabilizer_last_error();
}
