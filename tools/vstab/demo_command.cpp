// vstab demo [DIR]: a shaky clip with a tone, made on the spot, stabilized
// with the report pictures; everything goes into one folder, a new one under
// the current directory unless DIR names one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "clipgen/clipgen.h"
#include "vstab/commands.h"
#include "vstab/report/report.h"
#include "vstab/run_report.h"
#include "vstab/signals.h"
#include "vstab/stabilize_run.h"

namespace {

const char kUsage[] = "usage: vstab demo [DIR]\n";
constexpr const char *kDemoFiles[] = {"shaky.mp4", "stabilized.mp4", "path.png", "frames.png"};

// Creates the default folder: the first of vstab-demo, vstab-demo-2, ... that
// does not exist yet.
bool make_default_dir(std::string *dir) {
  for (int i = 1; i < 1000; ++i) {
    std::string name = i == 1 ? "vstab-demo" : "vstab-demo-" + std::to_string(i);
    if (mkdir(name.c_str(), 0777) == 0) {
      *dir = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  std::fprintf(stderr, "vstab: demo failed: cannot create a folder under the current directory: %s\n",
               std::strerror(errno));
  return false;
}

// A folder the demo may write into: created when missing, and without any
// file of the demo's names already in it (the demo never replaces a file).
bool prepare_dir(const std::string &dir) {
  std::string error;
  if (!make_report_dir(dir, &error)) {
    std::fprintf(stderr, "vstab: demo failed: %s\n", error.c_str());
    return false;
  }
  std::error_code ec;
  for (const char *name : kDemoFiles) {
    const std::string path = dir + "/" + name;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      std::fprintf(stderr, "vstab: demo failed: %s already exists\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int demo_command(int argc, char **argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::printf("%s\nMakes a shaky 4-second clip with a tone (shaky.mp4), stabilizes it\n"
                  "(stabilized.mp4) and draws path.png and frames.png, all into DIR (default:\n"
                  "a new folder vstab-demo, vstab-demo-2, ... under the current directory).\n"
                  "An existing DIR is used only when it holds none of these names.\n",
                  kUsage);
      return kExitSuccess;
    }
    return usage_error(kUsage, "demo takes at most one DIR");
  }
  std::string dir = argc == 2 ? argv[1] : "";
  if (dir.empty() ? !make_default_dir(&dir) : !prepare_dir(dir)) return kExitFailure;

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
  if (!generate_clip(clip, &error)) {
    std::fprintf(stderr, "vstab: demo failed: %s\n", error.c_str());
    return kExitFailure;
  }
  if (stop_signal() != 0) return exit_status_for_signal(stop_signal());
  StabilizeOptions options;
  options.strength = 6;
  StabilizeRun run = stabilize_one(options, clip.out_path, dir + "/stabilized.mp4",
                                   [&](const StabilizeRun &done) { return write_run_report(options, done, dir); });
  if (run.stop_signal != 0) {
    report_failure(run.input, "cancelled");
    return exit_status_for_signal(run.stop_signal);
  }
  if (!run.succeeded()) {
    report_failure(run.input, run.error);
    return kExitFailure;
  }
  std::printf("demo: wrote into %s/\n", std::filesystem::absolute(dir).c_str());
  std::printf("  shaky.mp4       the generated shaky clip (4 s, with a tone)\n");
  std::printf("  stabilized.mp4  the same clip stabilized (strength 6)\n");
  std::printf("  path.png        the camera path before and after, with the crop window\n");
  std::printf("  frames.png      four frames, before (left) and after (right)\n");
  return kExitSuccess;
}
