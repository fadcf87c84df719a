/*
 * Builds index.html as one string and writes it through write_report_file. Text from the page
 * fields and the plan's mode goes through html_text, and numbers are inserted directly. The style
 * sheet is inline and every link is a relative file name. The two shake rows average the
 * frame-to-frame steps of the camera path and of the followed path, both taken from the same plan
 * rows.
 */
#include "vstab/report/report_page.h"

#include <cmath>
#include <cstdio>

#include "motion/path_point.h"
#include "vstab/report/plot_text.h"
#include "vstab/report/report_file.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// Text as HTML shows it: the five characters that could end an element or
// an attribute written as entities.
std::string html_text(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

template <typename Point>
FrameShake mean_step(const PlanCsv &plan, Point point) {
  FrameShake shake;
  const std::size_t n = plan.rows.size();
  // With fewer than two rows there is no step, so both averages stay 0.
  if (n < 2) return shake;
  for (std::size_t k = 1; k < n; ++k) {
    const PathPoint a = point(plan.rows[k - 1]), b = point(plan.rows[k]);
    // Each step adds its straight-line shift and its absolute turn. Rows at (0,0), (3,4), (3,4)
    // give steps of 5 and 0, so the mean is 2.5 px.
    shake.shift_px += std::hypot(b.x - a.x, b.y - a.y);
    shake.turn_deg += std::fabs(b.angle - a.angle) * kDegreesPerRadian;
  }
  shake.shift_px /= static_cast<double>(n - 1);
  shake.turn_deg /= static_cast<double>(n - 1);
  return shake;
}

std::string shake_text(const FrameShake &shake) {
  // The degree sign is written as an entity; row() inserts values without escaping them.
  return format_text("%.2f px, %.3f&deg; per frame", shake.shift_px, shake.turn_deg);
}

constexpr const char *kStyle =
    "body{font-family:sans-serif;margin:24px auto;padding:0 24px;max-width:1280px;color:#222;background:#fafafa}"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:2em}"
    "video,img{display:block;max-width:100%;height:auto;border:1px solid #ccc;background:#fff}"
    "figure{display:inline-block;margin:0}figcaption{display:flex;color:#555}"
    "figcaption span{flex:1;text-align:center}"
    "table{border-collapse:collapse;margin-top:1em}td,th{padding:4px 12px;text-align:left;"
    "border-bottom:1px solid #ddd}";

}  // namespace

FrameShake camera_shake(const PlanCsv &plan) {
  return mean_step(plan, [](const PlanRow &r) { return PathPoint{r.camera_x, r.camera_y, r.camera_angle}; });
}

FrameShake followed_shake(const PlanCsv &plan) {
  return mean_step(plan, [](const PlanRow &r) { return PathPoint{r.path_x, r.path_y, r.path_angle}; });
}

std::string report_page_html(const ReportPage &page) {
  // page.plan must be set, because it is dereferenced without a check.
  const PlanCsv &plan = *page.plan;
  const std::string title = html_text(page.title);
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<title>vstab report: " + title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<h1>" + title + "</h1>\n";
  html += "<figure>\n<video id=\"compare\" src=\"" + html_text(page.video) +
          "\" autoplay loop muted playsinline controls></video>\n";
  // The two caption spans share the width equally, matching the video's left (before) and right
  // (after) halves.
  html += "<figcaption><span>before</span><span>after</span></figcaption>\n</figure>\n";
  html += "<table id=\"numbers\">\n";
  // Values go in exactly as given, so each caller escapes any text it passes.
  auto row = [&html](const char *name, const std::string &value) {
    html += std::string("<tr><th>") + name + "</th><td>" + value + "</td></tr>\n";
  };
  row("mode", html_text(plan.mode));
  row("strength", std::to_string(plan.strength));
  row("crop", format_text("%.1f%%", plan.crop_percent));
  row("shake before", shake_text(camera_shake(plan)));
  row("shake after", shake_text(followed_shake(plan)));
  // The frame count is the plan's row count, while the seconds come from the video times the
  // caller measured.
  row("frames", format_text("%zu (%.2f s)", plan.rows.size(), page.seconds));
  html += "</table>\n";
  html += "<h2>Camera path</h2>\n<img id=\"plot\" src=\"" + html_text(page.plot) +
          "\" alt=\"the camera path before and after\">\n";
  html += "<h2>Frames</h2>\n<img id=\"frames\" src=\"" + html_text(page.frames) +
          "\" alt=\"four frames before and after\">\n";
  html += "</body>\n</html>\n";
  return html;
}

bool write_report_page(const ReportPage &page, const std::string &path, CommitRule rule, std::string *error) {
  const std::string html = report_page_html(page);
  return write_report_file(
      path, rule, [&html](std::FILE *file) { return std::fwrite(html.data(), 1, html.size(), file) == html.size(); },
      error);
}
