// vstab: command-line host of the video stabilization engine. Every job goes
// through the library's public interface; each command lives in a file of
// its own and joins the table below with one line.
#include <cstdio>
#include <cstring>
#include <string>

#include "videostabilizer.h"
#include "vstab/commands.h"
#include "vstab/results_output.h"
#include "vstab/signals.h"
#include "vstab/standard_streams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Command {
  const char *name;
  const char *summary;
  int (*run)(int argc, char **argv);
  // It runs jobs that a stop signal cancels, so they can clean up; a command
  // that writes no file ends at once on the signal, as most programs do.
  bool runs_jobs;
};

const Command kCommands[] = {
    {"probe", "show the facts of video files", probe_command, false},
    {"analyze", "measure a video's shake and keep the analysis files", analyze_command, true},
    {"stabilize", "make a steady video from a shaky one (or a batch of them)", stabilize_command, true},
    {"demo", "make a shaky clip, stabilize it and draw what was done", demo_command, true},
};

void print_help(std::FILE *to) {
  std::fprintf(to,
               "usage: vstab COMMAND [ARGS...]\n"
               "       vstab --help | --version\n"
               "\n"
               "Commands:\n");
  for (const Command &command : kCommands) std::fprintf(to, "  %-10s %s\n", command.name, command.summary);
  std::fprintf(to,
               "\n"
               "'vstab COMMAND --help' shows a command's options. Results go to stdout,\n"
               "progress and messages to stderr. Exit status: 0 success, 1 a job failed,\n"
               "2 bad usage, 130, 143 or 129 when stopped by SIGINT, SIGTERM or SIGHUP.\n");
}

}  // namespace

int main(int argc, char **argv) {
  open_closed_standard_streams();
  // The FFmpeg libraries log at the info level (encoder statistics and the
  // like); a command line only wants their warnings and errors.
  av_log_set_level(AV_LOG_WARNING);
  if (argc < 2) {
    print_help(stderr);
    return kExitUsage;
  }
  const char *first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
    print_help(stdout);
    return status_after_results(kExitSuccess);
  }
  if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "version") == 0) {
    std::printf("vstab %s\n", videostabilizer_version());
    return status_after_results(kExitSuccess);
  }
  for (const Command &command : kCommands) {
    if (std::strcmp(first, command.name) != 0) continue;
    if (command.runs_jobs) {
      install_stop_signals();
    } else {
      ignore_broken_pipes();
    }
    // The command sees its own name as argv[0], so getopt's messages say
    // "vstab stabilize: ...".
    std::string name = std::string("vstab ") + command.name;
    argv[1] = name.data();
    return status_after_results(command.run(argc - 1, argv + 1));
  }
  std::fprintf(stderr, "vstab: unknown command '%s'\n", first);
  print_help(stderr);
  return kExitUsage;
}
