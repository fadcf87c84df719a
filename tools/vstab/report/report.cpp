#include "vstab/report/report.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "vstab/report/frame_strip.h"
#include "vstab/report/path_plot.h"
#include "vstab/report/path_plot_data.h"
#include "vstab/report/video_samples.h"

namespace {

constexpr int kStripFrames = 4;
constexpr const char *kPlanFile = "plan.csv";
constexpr const char *kPathPicture = "path.png";
constexpr const char *kFramesPicture = "frames.png";

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// The frames shown in the strip: the middles of four equal parts of the clip.
std::vector<int> strip_frames(int rows) {
  std::vector<int> frames;
  for (int i = 0; i < kStripFrames; ++i) frames.push_back(static_cast<int>((2LL * i + 1) * rows / (2 * kStripFrames)));
  return frames;
}

bool fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

}  // namespace

std::string batch_report_dir(const std::string &dir, const std::string &input) {
  return (std::filesystem::path(dir) / file_name(input)).string();
}

std::vector<std::string> report_files(const std::string &dir) {
  return {report_plan_path(dir), dir + "/" + kPathPicture, dir + "/" + kFramesPicture};
}

std::string report_plan_path(const std::string &dir) { return dir + "/" + kPlanFile; }

bool make_report_dir(const std::string &dir, std::string *error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    return fail(error, "cannot make the folder " + dir + (ec ? ": " + ec.message() : ""));
  return true;
}

bool write_report(const ReportRequest &request, std::string *error) {
  if (!make_report_dir(request.dir, error)) return false;

  PlanCsv plan;
  if (!read_plan_csv(request.plan, &plan)) return fail(error, "cannot read the plan " + request.plan);
  const int n = static_cast<int>(plan.rows.size());

  const std::vector<int> shown = strip_frames(n);
  VideoSamples before;
  if (!read_video_samples(request.input, shown, ThumbSize{kStripThumbMaxWidth, 0, 0}, &before, error)) return false;
  PathPlotData plot;
  build_path_plot(plan, file_name(request.input), before.width, before.height, &plot);
  // Row k of the plan belongs to decoded frame k; rows past the decoded
  // frames (there should be none) continue at the last frame interval.
  plot.times = before.times;
  plot.times.resize(static_cast<std::size_t>(n), 0.0);
  for (std::size_t k = before.times.size(); k < plot.times.size(); ++k) {
    const double step = k >= 2 ? plot.times[k - 1] - plot.times[k - 2] : 1.0 / 30.0;
    plot.times[k] = (k >= 1 ? plot.times[k - 1] : 0.0) + step;
  }
  const CommitRule rule = request.overwrite ? CommitRule::Replace : CommitRule::NoReplace;
  if (!draw_path_plot(plot, request.dir + "/" + kPathPicture, rule, error)) return false;

  if (before.pictures.empty()) return fail(error, request.input + ": no frames to show");
  VideoSamples after;
  const ThumbSize same{0, before.pictures[0].width, before.pictures[0].height};
  if (!read_video_samples(request.output, shown, same, &after, error)) return false;
  std::vector<FramePair> pairs;
  for (std::size_t i = 0; i < before.pictures.size() && i < after.pictures.size(); ++i)
    pairs.push_back(FramePair{before.times[static_cast<std::size_t>(shown[i])], &before.pictures[i], &after.pictures[i]});
  return draw_frame_strip(pairs, request.dir + "/" + kFramesPicture, rule, error);
}
