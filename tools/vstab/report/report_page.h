// index.html of a report: the before-and-after video playing in a loop, the
// path plot, the frame strip and the job's numbers, on one page that works
// opened from disk (its files are named relative to it; nothing is fetched
// from the network).
#pragma once

#include <string>

#include "platform/file_commit.h"
#include "vstab/report/plan_csv.h"

// How much the camera moved from one frame to the next, on average: the
// shift in pixels and the turn in degrees.
struct FrameShake {
  double shift_px = 0.0;
  double turn_deg = 0.0;
};

// The shake of the camera path the plan worked from (before) and of the
// path it followed, which the output shows (after).
FrameShake camera_shake(const PlanCsv &plan);
FrameShake followed_shake(const PlanCsv &plan);

// What the page shows.
struct ReportPage {
  std::string title;      // the input's file name
  std::string video;      // the before-and-after video, relative to the page
  std::string plot;       // path.png, relative to the page
  std::string frames;     // frames.png, relative to the page
  const PlanCsv *plan = nullptr;
  double seconds = 0.0;   // the clip's length
};

// The page's HTML.
std::string report_page_html(const ReportPage &page);

// Writes the page at `path` as write_report_file writes. False with a short
// reason in *error.
bool write_report_page(const ReportPage &page, const std::string &path, CommitRule rule, std::string *error);
