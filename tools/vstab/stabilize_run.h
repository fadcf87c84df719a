// One stabilization of one input, with the analysis it needs first.
#pragma once

#include <functional>
#include <string>

#include "vstab/job_follow.h"
#include "vstab/stabilize_options.h"

struct StabilizeRun {
  std::string input;
  std::string output;
  std::string transforms;  // the transforms file used: the analysis's or --transforms ("" otherwise)
  std::string mode;        // "optical" or "smooth"
  int strength = 0;        // the strength the job ran with
  std::string plan;        // the plan file the job wrote (while `after` runs)
  std::string compare;     // the before-and-after video it wrote ("" when none was asked)
  std::string report;      // the library's stabilization report (on success)
  std::string error;       // why it did not succeed; "" when it did
  int stop_signal = 0;     // the signal that cancelled it, or 0
  bool succeeded() const { return error.empty() && stop_signal == 0; }
};

// True when `output` names a directory (it ends in '/', or a directory
// stands there): the user meant a batch, or forgot the file name.
bool names_directory(const std::string &output);

// Called after a successful stabilization, while the analysis files still
// exist; returns "" or why its own work failed (which fails the run).
using AfterStabilize = std::function<std::string(const StabilizeRun &)>;

// Stabilizes `input` into `output` as `options` ask: refuses an existing
// output unless options.overwrite. The optical mode measures the motion in
// the stabilization itself; the smooth mode, without --transforms or
// --settings, runs an analysis first in this process (the library's
// registry then serves the stabilization) and removes the files that
// analysis wrote before returning, whatever the outcome. The job writes its
// plan, from which the run learns the strength the library chose, into
// `report_dir` with its before-and-after video (empty: the plan to a
// temporary file, removed at the end, and no video). Progress goes to
// stderr.
StabilizeRun stabilize_one(const StabilizeOptions &options, const std::string &input, const std::string &output,
                           const std::string &report_dir = "", const AfterStabilize &after = nullptr);
