/*
 * Runs one stabilization for the command line, with an analysis first when needed and report
 * pictures when asked for. A few members of the options JSON are read here to decide whether
 * transforms must be found or made. Each library session is started, polled until it stops
 * running, and its result report is printed before the session is freed. An analysis this command
 * ran itself has its files deleted at the end, after the report pictures have used them.
 */
#include "vstab/stabilize_job.h"

#include <simdjson.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <strings.h>
#include <unistd.h>

#include "formats/settings_file.h"
#include "videostabilizer.h"
#include "vstab/report/report.h"

namespace {

// What the command needs to know of the options JSON; the library reads the
// same text with the same rules for strength and crop.
struct OptionsSeen {
  int strength = 5;
  bool crop_max = false;
  std::string transforms;
  std::string settings;
};

OptionsSeen peek_options(const std::string &json) {
  OptionsSeen seen;
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  // Empty or unparsable text leaves the defaults: strength 5, no max crop, and no transforms or
  // settings.
  if (json.empty() || parser.parse(json).get(object) != simdjson::SUCCESS) return seen;
  for (auto member : object) {
    const std::string_view key = member.key;
    if (key == "strength") {
      double value = 0.0;
      if (member.value.is_number()) {
        // Each number kind has its own getter; value_unsafe is reached only after the matching
        // type check.
        value = member.value.is_double() ? member.value.get_double().value_unsafe()
                : member.value.is_int64() ? static_cast<double>(member.value.get_int64().value_unsafe())
                                          : static_cast<double>(member.value.get_uint64().value_unsafe());
      }
      // Rounds half up and clamps to 0..10: 7.5 gives 8, -3 gives 0, 12 gives 10. A strength that
      // is not a number counts as 0, not as the default 5.
      const double t = std::trunc(value + 0.5);
      seen.strength = !(t > 0.0) ? 0 : t >= 10.0 ? 10 : static_cast<int>(t);
    } else if (key == "crop" && member.value.is_string()) {
      // The match ignores case, so "MAX" counts; any other string leaves crop_max false.
      seen.crop_max = strcasecmp(member.value.get_c_str().value_unsafe(), "max") == 0;
    } else if (key == "transforms" && member.value.is_string()) {
      seen.transforms = member.value.get_c_str().value_unsafe();
    } else if (key == "settings" && member.value.is_string()) {
      seen.settings = member.value.get_c_str().value_unsafe();
    }
  }
  return seen;
}

// A string member of a report JSON; "" when absent.
std::string report_member(const std::string &json, const char *key) {
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  const char *value = nullptr;
  // A missing key or a value that is not a string also gives "".
  if (parser.parse(json).get(object) != simdjson::SUCCESS || object[key].get_c_str().get(value) != simdjson::SUCCESS)
    return "";
  return value;
}

int fail(const char *what) {
  std::fprintf(stderr, "vstab: %s failed: %s\n", what, videostabilizer_last_error());
  return 1;
}

// Polls a session until it ends, drawing its progress; returns its state.
int follow(int id, const char *label) {
  int state;
  // Polls every 200 ms; the leading \r redraws the progress on one stderr line, and the last line
  // ends it with a newline.
  while ((state = videostabilizer_status(id)) == VIDEOSTABILIZER_RUNNING) {
    std::fprintf(stderr, "\r%s %s", label, videostabilizer_progress(id));
    usleep(200 * 1000);
  }
  std::fprintf(stderr, "\r%s %s\n", label, videostabilizer_progress(id));
  return state;
}

}  // namespace

int run_to_end(int id, const char *label, std::string *report) {
  // A negative id means the start call failed; fail prints the library's last error.
  if (id < 0) return fail(label);
  int state = follow(id, label);
  *report = videostabilizer_result(id);
  videostabilizer_free(id);
  std::printf("%s\n", report->c_str());
  // The report is printed whatever the end state, but only DONE gives exit status 0.
  return state == VIDEOSTABILIZER_DONE ? 0 : 1;
}

int run_stabilize_job(const StabilizeJob &job) {
  // The report folder is made first: a folder that cannot be made fails the
  // command before any work.
  std::string error;
  if (!job.report_dir.empty() && !make_report_dir(job.report_dir, &error)) {
    std::fprintf(stderr, "vstab: report failed: %s\n", error.c_str());
    return 1;
  }
  const OptionsSeen seen = peek_options(job.options);
  std::string transforms = seen.transforms;
  std::string analysis_report;
  bool analysed_here = false;
  const char *options = job.options.empty() ? nullptr : job.options.c_str();
  // A failed scan is ignored and leaves transforms empty; the path must fit in 1024 bytes.
  if (transforms.empty() && !seen.settings.empty()) {
    char found[1024] = {0};
    JobError ignored;
    if (scan_settings_for_transforms(seen.settings.c_str(), kTransformsKey, found, &ignored)) transforms = found;
  } else if (transforms.empty()) {
    // A failed analysis ends the command before any stabilization.
    int rc = run_to_end(videostabilizer_analyze_start(job.input.c_str(), nullptr), "analyze", &analysis_report);
    if (rc != 0) return rc;
    analysed_here = true;
    transforms = report_member(analysis_report, "transforms_path");
  }
  std::string stabilize_report;
  // The library gets the options text unchanged; the transforms found above go only into the
  // report request.
  int rc = run_to_end(videostabilizer_stabilize_start(job.input.c_str(), job.output.c_str(), options), "stabilize",
                  &stabilize_report);
  if (rc == 0 && !job.report_dir.empty()) {
    ReportRequest request{job.input, job.output, transforms, seen.strength, seen.crop_max, job.report_dir};
    if (write_report(request, &error)) {
      std::fprintf(stderr, "report: %s/path.png, %s/frames.png\n", job.report_dir.c_str(), job.report_dir.c_str());
    } else {
      std::fprintf(stderr, "vstab: report failed: %s\n", error.c_str());
      rc = 1;
    }
  }
  // Only files this command's own analysis wrote are removed, and only after the report pictures
  // have read them.
  if (analysed_here) {
    for (const char *key : {"transforms_path", "settings_path"}) {
      const std::string path = report_member(analysis_report, key);
      if (!path.empty()) unlink(path.c_str());
    }
  }
  return rc;
}
