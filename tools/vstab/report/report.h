// Pictures of what a stabilization did: path.png (the camera path before and
// after, with the room the crop leaves) and frames.png (four frames of the
// input beside the same frames of the output).
#pragma once

#include <string>
#include <vector>

struct ReportRequest {
  std::string input;       // the video that was stabilized
  std::string output;      // the stabilized video
  std::string plan;        // the plan file the stabilization wrote
  std::string dir;         // where path.png and frames.png go (made when missing)
  bool overwrite = false;  // a picture may replace a file of its name
};

// The files a report writes into `dir`: the job's plan, then the files
// write_report draws.
std::vector<std::string> report_files(const std::string &dir);

// Where the job of a report in `dir` writes its plan.
std::string report_plan_path(const std::string &dir);

// Writes DIR/path.png and DIR/frames.png. Each picture takes its name only
// once it is complete, and replaces a file of that name only when
// request.overwrite allows it. False with a short reason in *error.
bool write_report(const ReportRequest &request, std::string *error);

// Creates the report folder (and its parents) when missing. False with a
// short reason in *error when it cannot be made or is no folder.
bool make_report_dir(const std::string &dir, std::string *error);

// The report folder of one input of a batch: DIR/<input's file name>.
std::string batch_report_dir(const std::string &dir, const std::string &input);
