// vstab: command-line host of the video stabilization engine.
//
//   vstab version
//   vstab probe INPUT
//   vstab analyze INPUT [SETTINGS_JSON_PATH]
//   vstab stabilize INPUT OUTPUT [OPTIONS_JSON] [--report DIR]
//   vstab demo [DIR]
//
// analyze and stabilize show their progress on stderr and print the job's
// report on stdout. An analysis is remembered only within one process, so
// `stabilize` analyzes first when no "transforms" or "settings" option is
// given. --report DIR draws path.png and frames.png into DIR.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "videostabilizer.h"
#include "vstab/demo.h"
#include "vstab/stabilize_job.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vstab version\n"
               "       vstab probe INPUT\n"
               "       vstab analyze INPUT [SETTINGS_JSON_PATH]\n"
               "       vstab stabilize INPUT OUTPUT [OPTIONS_JSON] [--report DIR]\n"
               "       vstab demo [DIR]\n");
  return 2;
}

int fail(const char *what) {
  std::fprintf(stderr, "vstab: %s failed: %s\n", what, videostabilizer_last_error());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  // The FFmpeg libraries log at the info level (encoder statistics and the
  // like); a command line only wants their warnings and errors.
  av_log_set_level(AV_LOG_WARNING);
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "version" && argc == 2) {
    std::printf("%s\n", videostabilizer_version());
    return 0;
  }
  if (command == "probe" && argc == 3) {
    const char *json = nullptr;
    if (!videostabilizer_probe(argv[2], &json)) return fail("probe");
    std::printf("%s\n", json);
    return 0;
  }
  if (command == "analyze" && (argc == 3 || argc == 4)) {
    std::string report;
    return run_to_end(videostabilizer_analyze_start(argv[2], argc == 4 ? argv[3] : nullptr), "analyze", &report);
  }
  if (command == "stabilize") {
    StabilizeJob job;
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--report") == 0) {
        if (++i == argc) return usage();
        job.report_dir = argv[i];
      } else {
        positional.emplace_back(argv[i]);
      }
    }
    if (positional.size() < 2 || positional.size() > 3) return usage();
    job.input = positional[0];
    job.output = positional[1];
    if (positional.size() == 3) job.options = positional[2];
    return run_stabilize_job(job);
  }
  if (command == "demo" && argc <= 3) return run_demo(argc == 3 ? argv[2] : "");
  return usage();
}
