// One stabilization as the command line runs it: an analysis first when the
// options name no transforms, the stabilization, and the report pictures
// when asked for.
#pragma once

#include <string>

struct StabilizeJob {
  std::string input;
  std::string output;
  std::string options;     // the options JSON ("" for the defaults)
  std::string report_dir;  // "" for no pictures
};

// Shows progress on stderr and each job's report on stdout; returns the exit
// status (0 when everything asked for was written). Analysis files the job
// made itself are removed at the end, after the report has read them.
int run_stabilize_job(const StabilizeJob &job);

// Follows a started job (id < 0: the start failed) to its end with progress
// on stderr, prints its report on stdout and into *report, frees it; returns
// the exit status.
int run_to_end(int id, const char *label, std::string *report);
