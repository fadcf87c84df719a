// Runs the passes straight into the files a test names, as a worker would
// with a settings path and a transforms option.
#pragma once

#include <string>

#include "base/job_control.h"
#include "pipeline/analysis_pass.h"
#include "pipeline/stabilize_pass.h"
#include "support/test_support.h"

// The analysis: the transforms file created anew, the settings file replaced.
AnalysisResult analyze_into(const std::string &input, const std::string &trf, const std::string &settings,
                            const JobControl &control = JobControl{});

// The stabilization from the transforms file `trf`, with the default
// options, in the "optical" mode when asked.
StabilizeResult stabilize_into(const std::string &input, const std::string &output, const std::string &trf,
                               const JobControl &control = JobControl{}, bool optical = false);

// Analyzes input into a transforms file of its own in `dir`, then runs the
// library's blocking stabilization into output with that file and the
// options JSON members `options` (without braces). The process-wide error
// text on failure ("analysis failed" when the analysis failed), "" on success;
// the job's report in *report when that is given.
std::string analyze_and_stabilize(TempDir &dir, const std::string &input, const std::string &output,
                                  const std::string &options, std::string *report = nullptr);
