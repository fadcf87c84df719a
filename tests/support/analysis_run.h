// Runs the analysis pass straight into the files a test names, as a worker
// would with a settings path: the transforms file created anew, the settings
// file replaced.
#pragma once

#include <string>

#include "base/job_control.h"
#include "pipeline/analysis_pass.h"

AnalysisResult analyze_into(const std::string &input, const std::string &trf, const std::string &settings,
                            const JobControl &control = JobControl{});
