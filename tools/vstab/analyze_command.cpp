// vstab analyze FILE [--settings PATH [--overwrite]] [--json] [--quiet]: measures the
// camera motion and keeps the transforms and settings files it writes.
#include <getopt.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/files.h"
#include "videostabilizer.h"
#include "vstab/commands.h"
#include "vstab/job_follow.h"
#include "vstab/report_json.h"
#include "vstab/results_output.h"
#include "vstab/signals.h"

namespace {

const char kUsage[] = "usage: vstab analyze FILE [--settings PATH [--overwrite]] [--json] [--quiet]\n";

const char kHelp[] =
    "Measures how the camera moves in FILE and grades its shake. The transforms\n"
    "file and the settings file it writes stay: pass either to a later\n"
    "'vstab stabilize --transforms FILE' or '--settings FILE'.\n"
    "\n"
    "  --settings PATH   write the settings file there (default: the temporary\n"
    "                    directory, beside the transforms file)\n"
    "  --overwrite       replace a file at the settings path\n"
    "  --json            print the library's analysis report as one JSON line\n"
    "  --quiet           no progress display\n"
    "  --help            show this text\n";

void print_analysis(const std::string &input, const std::string &json) {
  ReportJson report(json.c_str());
  std::printf("%s: shakiness %.3f, suggested --mode %s --strength %.0f, largest shift %.2f px, %.0f frames\n",
              input.c_str(), report.number("shakiness"), report.text("suggested_mode").c_str(),
              report.number("suggested_strength"), report.number("max_shift_px"), report.number("frames"));
  std::printf("  transforms  %s\n", report.text("transforms_path").c_str());
  std::printf("  settings    %s\n", report.text("settings_path").c_str());
}

}  // namespace

int analyze_command(int argc, char **argv) {
  static const option kOptions[] = {
      {"settings", required_argument, nullptr, 's'},
      {"json", no_argument, nullptr, 'j'},
      {"overwrite", no_argument, nullptr, 'o'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::string settings;
  bool json = false;
  bool quiet = false;
  bool overwrite = false;
  int option;
  while ((option = getopt_long(argc, argv, "hq", kOptions, nullptr)) != -1) {
    switch (option) {
      case 's': settings = optarg; break;
      case 'j': json = true; break;
      case 'q': quiet = true; break;
      case 'o': overwrite = true; break;
      case 'h': std::printf("%s\n%s", kUsage, kHelp); return kExitSuccess;
      default: return usage_error(kUsage, "");
    }
  }
  if (argc - optind != 1) return usage_error(kUsage, "analyze takes one FILE");
  std::string input = argv[optind];
  if (overwrite && settings.empty()) return usage_error(kUsage, "--overwrite goes with --settings");
  // The settings path may name a file the user keeps (an earlier analysis's,
  // or anything else): it is replaced only when asked.
  if (!settings.empty() && !overwrite && path_exists(settings.c_str())) {
    report_failure(input, settings + " exists (--overwrite replaces it)");
    return kExitFailure;
  }

  int id = videostabilizer_analyze_start(input.c_str(), settings.empty() ? nullptr : settings.c_str());
  if (id < 0) {
    report_failure(input, videostabilizer_last_error());
    return kExitFailure;
  }
  JobEnd end = follow_job(id, progress_style(quiet), "analyze " + input);
  if (end.stop_signal != 0) {
    report_failure(input, "cancelled");
    return exit_status_for_signal(end.stop_signal);
  }
  if (!end.done()) {
    report_failure(input, end.error());
    return kExitFailure;
  }
  if (json) {
    std::printf("%s\n", end.report.c_str());
  } else {
    print_analysis(input, end.report);
  }
  // The analysis was done before any stop signal took effect: it succeeded.
  // Unless nobody can learn where its files are: files in the temporary
  // directory that no one knows of would stay there for ever. (A settings
  // path of the user's names them both.)
  if (!flush_results() && settings.empty()) {
    ReportJson report(end.report.c_str());
    unlink(report.text("transforms_path").c_str());
    unlink(report.text("settings_path").c_str());
  }
  return kExitSuccess;
}
