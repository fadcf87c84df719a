// What a stabilization did, shown in a folder: the job's plan (plan.csv)
// and before-and-after video (compare.mp4), written by the job itself;
// path.png (the camera path before and after, with the room the crop
// leaves), frames.png (four frames of the input beside the same frames of
// the output) and index.html, the page that shows them all.
#pragma once

#include <string>
#include <vector>

struct ReportRequest {
  std::string input;       // the video that was stabilized
  std::string plan;        // the plan file the stabilization wrote
  std::string compare;     // the before-and-after video it wrote
  std::string dir;         // where the pictures and the page go (made when missing)
  bool overwrite = false;  // a picture or the page may replace a file of its name
};

// The files a report has in `dir`: the job's plan and video, then the files
// write_report writes.
std::vector<std::string> report_files(const std::string &dir);

// Where the job of a report in `dir` writes its plan and its video.
std::string report_plan_path(const std::string &dir);
std::string report_compare_path(const std::string &dir);

// The page's path in `dir`.
std::string report_page_path(const std::string &dir);

// Writes DIR/path.png, DIR/frames.png and DIR/index.html. Each file takes
// its name only once it is complete, and replaces a file of that name only
// when request.overwrite allows it. False with a short reason in *error.
bool write_report(const ReportRequest &request, std::string *error);

// Creates the report folder (and its parents) when missing. False with a
// short reason in *error when it cannot be made or is no folder.
bool make_report_dir(const std::string &dir, std::string *error);

// The report folder of one input of a batch: DIR/<input's file name>.
std::string batch_report_dir(const std::string &dir, const std::string &input);
