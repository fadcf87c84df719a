// vstab stabilize INPUT OUTPUT [options] | INPUT... -o DIR [options]
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "vstab/batch_names.h"
#include "vstab/commands.h"
#include "vstab/failure_json.h"
#include "vstab/report/report.h"
#include "vstab/report_json.h"
#include "vstab/results_output.h"
#include "vstab/run_report.h"
#include "vstab/run_temp_dir.h"
#include "vstab/signals.h"
#include "vstab/stabilize_run.h"

namespace {

void print_result(const StabilizeRun &run) {
  ReportJson report(run.report.c_str());
  // The paths as the user gave them (the report's are the same bytes).
  std::printf("%s -> %s: %.0f frames, %.3f s, %.2f MB, %s mode, strength %d, crop %.1f%%, took %.1f s\n",
              run.input.c_str(), run.output.c_str(), report.number("frames"),
              report.number("duration_s"), report.number("size_mb"), run.mode.c_str(), run.strength,
              report.number("crop_percent"), report.number("elapsed_ms") / 1000.0);
  // What the output could not keep ("kept 2 of 3 audio tracks: ...").
  const std::string notes = report.text("notes");
  if (!notes.empty()) std::printf("  %s\n", notes.c_str());
}

// The library's report with the mode and the strength the run used.
std::string run_json(const StabilizeRun &run) {
  const std::size_t close = run.report.rfind('}');
  if (close == std::string::npos) return run.report;
  return run.report.substr(0, close) + ",\"mode\":\"" + run.mode + "\",\"strength\":" + std::to_string(run.strength) +
         run.report.substr(close);
}

bool is_directory(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int stabilize_command(int argc, char **argv) {
  StabilizeOptions options;
  int parsed = parse_stabilize_arguments(argc, argv, &options);
  if (parsed != 0) return parsed < 0 ? kExitSuccess : parsed;

  std::vector<std::string> outputs;
  if (options.output_dir.empty()) {
    outputs = {options.output};
  } else {
    if (!is_directory(options.output_dir)) {
      report_failure(options.output_dir, "not a directory");
      return kExitFailure;
    }
    for (const std::string &input : options.inputs) outputs.push_back(batch_output_path(input, options.output_dir, options.format));
    std::string collision = batch_name_collision(options.inputs, outputs);
    if (!collision.empty()) {
      return stabilize_usage_error(collision + "; nothing was started");
    }
  }

  // A report folder that cannot be made, or pictures that would replace
  // the user's without --overwrite, fail the command before any work.
  std::string report_error;
  if (!options.report_dir.empty() && !make_report_dir(options.report_dir, &report_error)) {
    report_failure("--report", report_error);
    return kExitFailure;
  }
  if (!options.report_dir.empty() && !options.overwrite) {
    for (const std::string &input : options.inputs) {
      for (const std::string &picture : report_files(report_dir_for(options, input))) {
        if (path_exists(picture.c_str())) {
          report_failure("--report", picture + " exists (--overwrite replaces it)");
          return kExitFailure;
        }
      }
    }
  }

  // What runs of vstab killed outright left: their temporary directories,
  // and the hidden files beside this run's outputs and pictures.
  RunTempDir temp;
  std::string temp_error;
  if (!temp.create(&temp_error)) {
    std::fprintf(stderr, "vstab: %s\n", temp_error.c_str());
    return kExitFailure;
  }
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    remove_dead_files_beside(outputs[i].c_str());
    if (options.report_dir.empty()) continue;
    for (const std::string &picture : report_files(report_dir_for(options, options.inputs[i])))
      remove_dead_files_beside(picture.c_str());
  }
  AfterStabilize draw_report = nullptr;
  if (!options.report_dir.empty()) {
    draw_report = [&options](const StabilizeRun &run) {
      return write_run_report(options, run, report_dir_for(options, run.input));
    };
  }

  int status = kExitSuccess;
  for (std::size_t i = 0; i < options.inputs.size(); ++i) {
    // A stop signal between two inputs leaves the rest undone.
    if (stop_signal() != 0) {
      report_failure(options.inputs[i], "cancelled");
      return exit_status_for_signal(stop_signal());
    }
    // The job writes its plan and its video into the report folder, made first.
    std::string dir;
    if (!options.report_dir.empty()) {
      dir = report_dir_for(options, options.inputs[i]);
      if (!make_report_dir(dir, &report_error)) {
        report_failure(options.inputs[i], "report: " + report_error);
        status = kExitFailure;
        continue;
      }
    }
    StabilizeRun run = stabilize_one(options, options.inputs[i], outputs[i], dir, draw_report);
    if (run.stop_signal != 0) {
      report_failure(run.input, "cancelled");
      return exit_status_for_signal(run.stop_signal);
    }
    if (!run.succeeded()) {
      report_failure(run.input, run.error);
      if (options.json) std::printf("%s\n", failure_json(run.error).c_str());
      status = kExitFailure;
    } else if (options.json) {
      std::printf("%s\n", run_json(run).c_str());
    } else {
      print_result(run);
    }
    flush_results();
  }
  // Every input was done before a stop signal took effect.
  return status;
}
