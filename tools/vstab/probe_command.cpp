// vstab probe FILE... [--json]: the facts of each file.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "videostabilizer.h"
#include "vstab/commands.h"
#include "vstab/failure_json.h"
#include "vstab/report_json.h"
#include "vstab/results_output.h"

namespace {

const char kUsage[] = "usage: vstab probe FILE... [--json]\n";

const char kHelp[] =
    "Shows the facts of each video file: duration, picture size, frame rate,\n"
    "codec, audio, bit rate and file size.\n"
    "\n"
    "  --json   print the library's probe report, one JSON object per line\n"
    "           ({\"ok\":false,\"error\":...} for a file that cannot be probed)\n"
    "  --help   show this text\n";

// Decimal units: 2500000 gives "2.50 Mb/s" and 800000 gives "800 kb/s".
std::string bit_rate_text(double bits_per_second) {
  char text[64];
  if (bits_per_second >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f Mb/s", bits_per_second / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f kb/s", bits_per_second / 1e3);
  }
  return text;
}

// Binary units: 5242880 bytes gives "5.0 MiB". Anything under a mebibyte stays in KiB, so 512
// bytes shows as "0.5 KiB".
std::string file_size_text(double bytes) {
  char text[64];
  if (bytes >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  }
  return text;
}

// Reads each fact by its name in the probe report and prints one labelled line per fact under the
// file's name.
void print_facts(const std::string &file, const char *json) {
  ReportJson facts(json);
  std::printf("%s\n", file.c_str());
  std::printf("  duration  %.3f s\n", facts.number("duration_s"));
  std::printf("  picture   %.0fx%.0f\n", facts.number("width"), facts.number("height"));
  std::printf("  rate      %.3f fps\n", facts.number("fps"));
  std::printf("  codec     %s\n", facts.text("codec").c_str());
  std::printf("  audio     %s\n", facts.flag("has_audio") ? "yes" : "none");
  std::printf("  bit rate  %s\n", bit_rate_text(facts.number("bitrate")).c_str());
  std::printf("  file      %s\n", file_size_text(facts.number("size_bytes")).c_str());
}

}  // namespace

int probe_command(int argc, char **argv) {
  static const option kOptions[] = {
      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  bool json = false;
  int option;
  // Only -h has a short form. An unknown option ends the command with a usage error that adds no
  // message of its own, because getopt_long has already reported the option.
  while ((option = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
    switch (option) {
      case 'j': json = true; break;
      case 'h': std::printf("%s\n%s", kUsage, kHelp); return kExitSuccess;
      default: return usage_error(kUsage, "");
    }
  }
  // A call with no file at all is a usage error, not a failure.
  if (optind == argc) return usage_error(kUsage, "probe needs at least one FILE");
  // One file that cannot be probed sets a failure status, but the loop goes on to probe the rest.
  int status = kExitSuccess;
  for (int i = optind; i < argc; ++i) {
    const char *report = nullptr;
    // On success the library points report at the JSON text, which is then printed as is or read
    // by print_facts.
    if (!videostabilizer_probe(argv[i], &report)) {
      const std::string error = videostabilizer_last_error();
      report_failure(argv[i], error);
      // --json keeps one line per file: the failure takes the file's line.
      if (json) std::printf("%s\n", failure_json(error).c_str());
      // Each file's output is flushed as soon as it is written, whether the probe failed or not.
      flush_results();
      status = kExitFailure;
      continue;
    }
    if (json) {
      std::printf("%s\n", report);
    } else {
      print_facts(argv[i], report);
    }
    flush_results();
  }
  return status;
}
