/*
 * Builds a report folder. write_report makes the folder, reads the plan and the input's picture
 * size, and samples the before-and-after video at four frames. It then writes path.png, frames.png
 * and index.html in that order, stopping at the first failure. The plan's row count decides which
 * frames are sampled, and the sampled frame times supply both the plot's time axis and each strip
 * frame's time. The path helpers name the fixed files inside the folder.
 */
#include "vstab/report/report.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "vstab/report/frame_strip.h"
#include "vstab/report/path_plot.h"
#include "vstab/report/path_plot_data.h"
#include "vstab/report/report_page.h"
#include "vstab/report/video_samples.h"

namespace {

constexpr int kStripFrames = 4;
constexpr const char *kPlanFile = "plan.csv";
constexpr const char *kCompareVideo = "compare.mp4";
constexpr const char *kPathPicture = "path.png";
constexpr const char *kFramesPicture = "frames.png";
constexpr const char *kPage = "index.html";

std::string file_name(const std::string &path) { return std::filesystem::path(path).filename().string(); }

// The frames shown in the strip: the middles of four equal parts of the clip.
std::vector<int> strip_frames(int rows) {
  std::vector<int> frames;
  // Each frame is (2i+1)·rows/8, so 100 rows give frames 12, 37, 62 and 87. The 2LL keeps the
  // product from overflowing an int.
  for (int i = 0; i < kStripFrames; ++i) frames.push_back(static_cast<int>((2LL * i + 1) * rows / (2 * kStripFrames)));
  return frames;
}

bool fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

// One time per row of the plan: row k belongs to frame k; rows past the
// video's frames (there should be none) continue at the last frame
// interval.
std::vector<double> row_times(std::vector<double> times, std::size_t rows) {
  const std::size_t known = times.size();
  // Known times beyond the row count are dropped, and missing ones are extended by the last
  // interval. For 4 rows, times [0, 0.04] become [0, 0.04, 0.08, 0.12].
  times.resize(rows, 0.0);
  for (std::size_t k = known; k < rows; ++k) {
    const double step = k >= 2 ? times[k - 1] - times[k - 2] : 1.0 / 30.0;
    times[k] = (k >= 1 ? times[k - 1] : 0.0) + step;
  }
  return times;
}

}  // namespace

std::string batch_report_dir(const std::string &dir, const std::string &input) {
  return (std::filesystem::path(dir) / file_name(input)).string();
}

std::string report_plan_path(const std::string &dir) { return dir + "/" + kPlanFile; }
std::string report_compare_path(const std::string &dir) { return dir + "/" + kCompareVideo; }
std::string report_page_path(const std::string &dir) { return dir + "/" + kPage; }

std::vector<std::string> report_files(const std::string &dir) {
  return {report_plan_path(dir), report_compare_path(dir), dir + "/" + kPathPicture, dir + "/" + kFramesPicture,
          report_page_path(dir)};
}

bool make_report_dir(const std::string &dir, std::string *error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports no error when the folder already exists. The is_directory check
  // also catches a plain file of that name.
  if (ec || !std::filesystem::is_directory(dir))
    return fail(error, "cannot make the folder " + dir + (ec ? ": " + ec.message() : ""));
  return true;
}

bool write_report(const ReportRequest &request, std::string *error) {
  if (!make_report_dir(request.dir, error)) return false;

  PlanCsv plan;
  if (!read_plan_csv(request.plan, &plan)) return fail(error, "cannot read the plan " + request.plan);
  const int n = static_cast<int>(plan.rows.size());
  int width = 0, height = 0;
  if (!read_video_size(request.input, &width, &height, error)) return false;
  // The strip's frames and every frame's time come from the job's
  // before-and-after video: the input and the output are not decoded again.
  const std::vector<int> shown = strip_frames(n);
  CompareSamples samples;
  if (!read_compare_samples(request.compare, shown, kStripThumbMaxWidth, &samples, error)) return false;

  PathPlotData plot;
  build_path_plot(plan, file_name(request.input), width, height, &plot);
  // plot.times has one entry per plan row, so every index in `shown` (each below the row count) is
  // valid in it below.
  plot.times = row_times(samples.times, plan.rows.size());
  const CommitRule rule = request.overwrite ? CommitRule::Replace : CommitRule::NoReplace;
  if (!draw_path_plot(plot, request.dir + "/" + kPathPicture, rule, error)) return false;

  if (samples.before.empty()) return fail(error, request.compare + ": no frames to show");
  std::vector<FramePair> pairs;
  // The reader stops at the first out-of-range frame, so `before` may hold fewer than four
  // entries. Entry i still belongs to shown[i], because frames are decoded in the order they were
  // asked for.
  for (std::size_t i = 0; i < samples.before.size(); ++i)
    pairs.push_back(FramePair{plot.times[static_cast<std::size_t>(shown[i])], &samples.before[i], &samples.after[i]});
  if (!draw_frame_strip(pairs, request.dir + "/" + kFramesPicture, rule, error)) return false;

  ReportPage page;
  page.title = file_name(request.input);
  page.video = kCompareVideo;
  page.plot = kPathPicture;
  page.frames = kFramesPicture;
  // The page points at the local plan, which lives until write_report_page returns.
  page.plan = &plan;
  // The length is the last frame's time plus one mean frame interval. For example, 101 frames
  // ending at 4.00 s give 4.00 × 101 / 100 = 4.04 s.
  page.seconds = samples.times.size() >= 2 ? samples.times.back() * samples.times.size() / (samples.times.size() - 1)
                                           : 0.0;
  return write_report_page(page, report_page_path(request.dir), rule, error);
}
