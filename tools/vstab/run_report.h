// The pictures of one stabilization (--report), drawn from the plan it wrote.
#pragma once

#include <string>

#include "vstab/stabilize_options.h"
#include "vstab/stabilize_run.h"

// The report folder of `input`: options.report_dir itself, or
// options.report_dir/<input's file name> in a batch (-o DIR).
std::string report_dir_for(const StabilizeOptions &options, const std::string &input);

// Draws path.png and frames.png of a successful run into `dir`; returns ""
// or why it could not.
std::string write_run_report(const StabilizeOptions &options, const StabilizeRun &run, const std::string &dir);
