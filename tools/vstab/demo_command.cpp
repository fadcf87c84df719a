// vstab demo [DIR]: a shaky clip with a tone, made on the spot, stabilized
// with the report pictures; everything goes into one folder, a new one under
// the current directory unless DIR names one. A demo that does not complete
// (a stop signal, a failure) removes what it made.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "clipgen/clipgen.h"
#include "vstab/commands.h"
#include "vstab/report/report.h"
#include "vstab/run_report.h"
#include "vstab/run_temp_dir.h"
#include "vstab/signals.h"
#include "vstab/stabilize_run.h"

namespace {

const char kUsage[] = "usage: vstab demo [DIR]\n";
constexpr const char *kDemoFiles[] = {"shaky.mp4", "stabilized.mp4", "plan.csv", "compare.mp4",
                                      "path.png",  "frames.png",     "index.html"};

// What one demo run made: its folder (and the parents it had to create)
// and the files written so far. Unless the run completes, all of it goes
// again when the object does, so a demo stopped by a signal or a failure
// leaves the folder as it found it and the same command can run again.
class DemoMade {
 public:
  DemoMade() = default;
  DemoMade(const DemoMade &) = delete;
  DemoMade &operator=(const DemoMade &) = delete;
  ~DemoMade() {
    if (complete_) return;
    for (auto file = files_.rbegin(); file != files_.rend(); ++file) unlink(file->c_str());
    // Innermost first; rmdir leaves a folder that something else has put a file into.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) rmdir(folder->c_str());
  }
  void add_folder(const std::string &path) { folders_.push_back(path); }
  // Called before the step that writes `path` starts: the demo refused a
  // folder holding any of its names, so whatever stands there is its own.
  void add_file(const std::string &path) { files_.push_back(path); }
  void keep() { complete_ = true; }

 private:
  std::vector<std::string> folders_;  // outermost first
  std::vector<std::string> files_;
  bool complete_ = false;
};

// Creates the default folder: the first of vstab-demo, vstab-demo-2, ... that
// does not exist yet.
bool make_default_dir(std::string *dir, DemoMade *made) {
  for (int i = 1; i < 1000; ++i) {
    std::string name = i == 1 ? "vstab-demo" : "vstab-demo-" + std::to_string(i);
    if (mkdir(name.c_str(), 0777) == 0) {
      *dir = name;
      made->add_folder(name);
      return true;
    }
    if (errno != EEXIST) break;
  }
  std::fprintf(stderr, "vstab: demo failed: cannot create a folder under the current directory: %s\n",
               std::strerror(errno));
  return false;
}

// The folders of `dir` and its parents that do not exist yet, outermost first.
std::vector<std::string> missing_folders(const std::string &dir) {
  std::vector<std::string> missing;
  std::error_code ec;
  for (std::filesystem::path p = std::filesystem::path(dir).lexically_normal(); !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    if (std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found) break;
    if (p.filename().empty()) continue;  // a trailing separator
    missing.insert(missing.begin(), p.string());
  }
  return missing;
}

// A folder the demo may write into: created when missing, and without any
// file of the demo's names already in it (the demo never replaces a file).
bool prepare_dir(const std::string &dir, DemoMade *made) {
  const std::vector<std::string> missing = missing_folders(dir);
  std::string error;
  const bool ready = make_report_dir(dir, &error);
  std::error_code ec;
  for (const std::string &folder : missing)
    if (std::filesystem::is_directory(folder, ec)) made->add_folder(folder);
  if (!ready) {
    std::fprintf(stderr, "vstab: demo failed: %s\n", error.c_str());
    return false;
  }
  for (const char *name : kDemoFiles) {
    const std::string path = dir + "/" + name;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      std::fprintf(stderr, "vstab: demo failed: %s already exists\n", path.c_str());
      return false;
    }
  }
  return true;
}

// A stop signal came between two steps; what the demo made goes with its
// DemoMade, and the status tells which signal it was.
int stopped_early() {
  std::fprintf(stderr, "vstab: demo: cancelled\n");
  return exit_status_for_signal(stop_signal());
}

}  // namespace

int demo_command(int argc, char **argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::printf("%s\nMakes a shaky 4-second clip with a tone (shaky.mp4), stabilizes it\n"
                  "(stabilized.mp4) with its report (plan.csv, compare.mp4, path.png,\n"
                  "frames.png and the page index.html), all into DIR (default: a new folder\n"
                  "vstab-demo, vstab-demo-2, ... under the current directory).\n"
                  "An existing DIR is used only when it holds none of these names.\n",
                  kUsage);
      return kExitSuccess;
    }
    return usage_error(kUsage, "demo takes at most one DIR");
  }
  std::string dir = argc == 2 ? argv[1] : "";
  RunTempDir temp;
  std::string temp_error;
  if (!temp.create(&temp_error)) {
    std::fprintf(stderr, "vstab: demo failed: %s\n", temp_error.c_str());
    return kExitFailure;
  }
  DemoMade made;
  if (dir.empty() ? !make_default_dir(&dir, &made) : !prepare_dir(dir, &made)) return kExitFailure;

  // Four seconds of a hand-held camera: a slow pan with a strong shake and a tone.
  ClipSpec clip;
  clip.out_path = dir + "/shaky.mp4";
  clip.width = 320;
  clip.height = 180;
  clip.frames = 120;
  clip.step_dx = 1.0;
  clip.shake = 8.0;
  clip.shake_angle = 0.01;
  clip.audio_codec = "aac";
  clip.tone_hz = 440.0;
  std::fprintf(stderr, "demo: generating %s\n", clip.out_path.c_str());
  std::string error;
  made.add_file(clip.out_path);
  if (!generate_clip(clip, &error)) {
    std::fprintf(stderr, "vstab: demo failed: %s\n", error.c_str());
    return kExitFailure;
  }
  if (stop_signal() != 0) return stopped_early();
  // vstab's defaults: the optical mode, the strength its measured shake suggests.
  StabilizeOptions options;
  // Called only once the stabilization succeeded: its output, plan and video are the demo's.
  auto draw_report = [&](const StabilizeRun &done) {
    made.add_file(done.output);
    for (const std::string &file : report_files(dir)) made.add_file(file);
    return write_run_report(options, done, dir);
  };
  StabilizeRun run = stabilize_one(options, clip.out_path, dir + "/stabilized.mp4", dir, draw_report);
  if (run.stop_signal != 0) {
    report_failure(run.input, "cancelled");
    return exit_status_for_signal(run.stop_signal);
  }
  if (!run.succeeded()) {
    report_failure(run.input, run.error);
    return kExitFailure;
  }
  // Done before any stop signal took effect: the demo is complete.
  made.keep();
  std::printf("demo: wrote into %s/\n", std::filesystem::absolute(dir).c_str());
  std::printf("  shaky.mp4       the generated shaky clip (4 s, with a tone)\n");
  std::printf("  stabilized.mp4  the same clip stabilized (%s mode, strength %d)\n", run.mode.c_str(), run.strength);
  std::printf("  plan.csv        the camera path, the path followed and the correction of every frame\n");
  std::printf("  compare.mp4     the clip before (left) and after (right), side by side\n");
  std::printf("  path.png        the camera path before and after, with the crop window\n");
  std::printf("  frames.png      four frames, before (left) and after (right)\n");
  std::printf("  index.html      all of it on one page: open it in a browser\n");
  std::printf("demo: open %s\n", std::filesystem::absolute(report_page_path(dir)).c_str());
  return kExitSuccess;
}
