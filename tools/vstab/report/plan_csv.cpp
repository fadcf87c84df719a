/*
 * Reads a plan file in three parts: a first line of key=value facts, a header that must start with
 * "frame,", then one row of eleven comma-separated numbers per line. read_plan_csv fails on any
 * line that does not parse, while plan_strength reads only the facts line.
 */
#include "vstab/report/plan_csv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// "# mode=optical strength=7 zoom=0.973100 crop_percent=2.69"
bool read_facts(const std::string &line, PlanCsv *plan) {
  if (line.rfind("# ", 0) != 0) return false;
  std::istringstream words(line.substr(2));
  std::string word;
  while (words >> word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "mode") plan->mode = value;
    if (key == "strength") plan->strength = std::atoi(value.c_str());
    if (key == "zoom") plan->zoom = std::atof(value.c_str());
    if (key == "crop_percent") plan->crop_percent = std::atof(value.c_str());
  }
  // PlanCsv starts strength at -1, so a facts line without a strength key fails just like one
  // without a mode. Words without '=' and unknown keys are skipped.
  return !plan->mode.empty() && plan->strength >= 0;
}

// "frame,camera_x,camera_y,camera_angle,path_x,path_y,path_angle,correction_x,correction_y,correction_angle,zoom"
bool read_row(const std::string &line, PlanRow *row) {
  double v[11];
  std::istringstream fields(line);
  std::string field;
  int n = 0;
  // Fields after the eleventh are ignored. An empty or non-numeric field fails the row.
  while (n < 11 && std::getline(fields, field, ',')) {
    char *end = nullptr;
    v[n] = std::strtod(field.c_str(), &end);
    if (end == field.c_str()) return false;
    ++n;
  }
  if (n != 11) return false;
  *row = PlanRow{v[1], v[2], v[3], v[4], v[5], v[6], v[10]};
  return true;
}

}  // namespace

bool read_plan_csv(const std::string &path, PlanCsv *plan) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || !read_facts(line, plan)) return false;
  if (!std::getline(in, line) || line.rfind("frame,", 0) != 0) return false;
  while (std::getline(in, line)) {
    PlanRow row;
    if (!read_row(line, &row)) return false;
    plan->rows.push_back(row);
  }
  // A plan that has a header but no rows is refused.
  return !in.bad() && !plan->rows.empty();
}

int plan_strength(const std::string &path, int fallback) {
  PlanCsv plan;
  std::ifstream in(path);
  std::string line;
  return std::getline(in, line) && read_facts(line, &plan) ? plan.strength : fallback;
}
