// Arguments of `vstab stabilize`.
#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output_encoding.h"
#include "vstab/commands.h"
#include "vstab/output_containers.h"
#include "vstab/stabilize_options.h"
#include "vstab/stabilize_run.h"

namespace {

// Printed before each usage error and before the help text; its two lines are the single-file and
// batch forms that the positional check in parse_stabilize_arguments enforces.
const char kUsage[] =
    "usage: vstab stabilize INPUT OUTPUT [options]\n"
    "       vstab stabilize INPUT... -o DIR [options]\n";

// The help text; the containers come from the library's table.
std::string help_text() {
  // Assembled at run time rather than kept as a constant, because writable_extensions() fills in
  // two places: the summary and the --format line.
  return "Stabilizes INPUT into OUTPUT, H.264 or HEVC video and AAC audio in the container\n"
         "OUTPUT's extension names (" + writable_extensions() + "), or --format's.\n"
         "The optical mode (the default) measures the camera's motion itself, below\n"
         "a pixel, and plans the steadiest path within the least crop. The smooth\n"
         "mode averages the path of an analysis: without --transforms or --settings\n"
         "the input is analyzed first and the analysis files are removed at the end.\n"
         "With -o DIR each INPUT is written to DIR/<name>_stabilized.<extension>,\n"
         "one after another.\n"
         "\n"
         "  -o, --output-dir DIR   batch: write every input's output into DIR\n"
         "  --format EXT           the container whatever OUTPUT's name\n"
         "                         (" + writable_extensions() + ")\n"
         "  --strength 0-10        smoothing strength (default: the one the measured\n"
         "                         shake suggests; 5 in the smooth mode with\n"
         "                         --transforms or --settings)\n"
         "  --mode optical|smooth  camera path mode (default optical)\n"
         "  --crop auto|max        auto zooms so no border shows; max keeps the full frame\n"
         "  --max-crop PERCENT     the most the crop may take, 0 to 40 percent of the\n"
         "                         width; the path is the smoothest that crop allows\n"
         "  --horizon lock         hold the picture's roll at the clip's average tilt:\n"
         "                         the turn is removed, not smoothed (a tilted horizon\n"
         "                         stays tilted; it is not levelled)\n"
         "  --codec h264|hevc      video codec (default: HEVC for outputs deeper than\n"
         "                         8 bits, else H.264)\n"
         "  --bit-depth 8|10|source  bits per sample (default source: a 10-bit or HDR\n"
         "                         input stays 10-bit and HDR)\n"
         "  --crf N                constant quality 0-51 (lower is better) instead of a\n"
         "                         bit rate\n"
         "  --bitrate RATE         video bit rate, e.g. 8M or 800k (default: the input's\n"
         "                         own video bit rate)\n"
         "  --preset NAME          encoder speed preset, ultrafast .. veryslow, placebo\n"
         "                         (default fast)\n"
         "  --no-sharpen           do not sharpen the warped frames\n"
         "  --no-audio             leave the audio out\n"
         "  --audio first|all      keep the first audio track or every one (default all)\n"
         "  --audio-codec copy|aac copy each audio track as it is where the container\n"
         "                         holds its codec, else AAC (default copy); aac\n"
         "                         encodes every track again as AAC stereo\n"
         "  --no-subtitles         leave out the subtitles (by default they are kept,\n"
         "                         turned into the text format the container holds)\n"
         "  --no-metadata          leave out the input's tags (title, date, place,\n"
         "                         language) and chapters; the rotation stays\n"
         "  --no-faststart         MP4/MOV: the index at the end (by default it comes\n"
         "                         first, so the file plays while it loads)\n"
         "  --transforms FILE      use this transforms file (from 'vstab analyze')\n"
         "  --settings FILE        use the transforms file this settings file names\n"
         "  --overwrite            replace an existing output\n"
         "  --report DIR           write plan.csv (the path applied, frame by frame),\n"
         "                         path.png (the camera path before and after) and\n"
         "                         frames.png (four frames before and after) into DIR;\n"
         "                         a batch gives each input DIR/<input name>/\n"
         "  --json                 print the library's report with the mode and the\n"
         "                         strength used, one JSON object per input\n"
         "  --quiet                no progress display\n"
         "  --help                 show this text\n";
}

// Long-only options get ids from 256 up, so none can equal a character getopt_long returns for a
// short option ('o', 'h', 'q') or for an error ('?'); the later ids follow in declaration order,
// kMode being 257.
enum OptionId {
  kStrength = 256,
  kMode,
  kFormat,
  kCrop,
  kMaxCrop,
  kHorizon,
  kCodec,
  kBitDepth,
  kCrf,
  kBitrate,
  kPreset,
  kNoSharpen,
  kNoAudio,
  kAudio,
  kAudioCodec,
  kNoSubtitles,
  kNoMetadata,
  kNoFaststart,
  kTransforms,
  kSettings,
  kOverwrite,
  kReport,
  kJson,
  kQuiet,
};

// Whole numbers only: strtol must consume the whole text, so "" and "5x" fail, "5.5" stops at the
// dot and fails, and "-1" or "11" fail the range test; *strength is written only on success.
bool parse_strength(const char *text, int *strength) {
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 10) return false;
  *strength = static_cast<int>(value);
  return true;
}

// A percentage of the width from 0 to 40, with or without a fraction.
bool parse_percent(const char *text, double *percent) {
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  // The range test is negated so that a NaN, which strtod accepts as "nan", fails it; "12.5"
  // passes, while "40.1" and "-0.5" fail.
  if (end == text || *end != '\0' || !(value >= 0.0 && value <= 40.0)) return false;
  *percent = value;
  return true;
}

bool parse_crf(const char *text, int *crf) {
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Same checks as parse_strength with the range 0 to 51, so "23" passes and "52" or "23.5" fail;
  // *crf is left untouched on failure.
  if (end == text || *end != '\0' || value < 0 || value > 51) return false;
  *crf = static_cast<int>(value);
  return true;
}

// Bits per second, with an optional k (thousand) or M (million): 8M,
// 800k, 2.5M, 1500000.
bool parse_bit_rate(const char *text, long long *bit_rate) {
  // strtod reads the number and leaves end at the first unread character, which may be a unit
  // letter.
  char *end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text) return false;
  // Traced: "2.5M" reads 2.5 with end at 'M', becomes 2500000, and end moves to the terminator;
  // "800k" gives 800000; "8MB" leaves end at 'B' and fails below.
  if (*end == 'k' || *end == 'K') {
    value *= 1e3;
    ++end;
  } else if (*end == 'M' || *end == 'm') {
    value *= 1e6;
    ++end;
  }
  // At least 1 bit per second and at most 1e12; the negated test also rejects "nan", and "inf"
  // fails because it exceeds 1e12.
  if (*end != '\0' || !(value >= 1.0 && value <= 1e12)) return false;
  *bit_rate = std::llround(value);
  return true;
}

// An exact, case-sensitive comparison with each name in kPresets, so "Fast" does not match "fast".
bool known_preset(const char *name) {
  for (const char *preset : kPresets)
    if (std::strcmp(name, preset) == 0) return true;
  return false;
}

}  // namespace

// Returns 0 when options and positionals are accepted, -1 after printing the help (the command
// then exits with success), or usage_error's status; options not given keep StabilizeOptions'
// defaults, and a repeated option overrides the earlier one.
int parse_stabilize_arguments(int argc, char **argv, StabilizeOptions *options) {
  // Each long option yields either its short letter ('o', 'h') or an OptionId; the all-null entry
  // ends the table, as getopt_long requires.
  static const option kOptions[] = {
      {"output-dir", required_argument, nullptr, 'o'},
      {"strength", required_argument, nullptr, kStrength},
      {"mode", required_argument, nullptr, kMode},
      {"format", required_argument, nullptr, kFormat},
      {"crop", required_argument, nullptr, kCrop},
      {"max-crop", required_argument, nullptr, kMaxCrop},
      {"horizon", required_argument, nullptr, kHorizon},
      {"codec", required_argument, nullptr, kCodec},
      {"bit-depth", required_argument, nullptr, kBitDepth},
      {"crf", required_argument, nullptr, kCrf},
      {"bitrate", required_argument, nullptr, kBitrate},
      {"preset", required_argument, nullptr, kPreset},
      {"no-sharpen", no_argument, nullptr, kNoSharpen},
      {"no-audio", no_argument, nullptr, kNoAudio},
      {"audio", required_argument, nullptr, kAudio},
      {"audio-codec", required_argument, nullptr, kAudioCodec},
      {"no-subtitles", no_argument, nullptr, kNoSubtitles},
      {"no-metadata", no_argument, nullptr, kNoMetadata},
      {"no-faststart", no_argument, nullptr, kNoFaststart},
      {"transforms", required_argument, nullptr, kTransforms},
      {"settings", required_argument, nullptr, kSettings},
      {"overwrite", no_argument, nullptr, kOverwrite},
      {"report", required_argument, nullptr, kReport},
      {"json", no_argument, nullptr, kJson},
      {"quiet", no_argument, nullptr, kQuiet},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  int option;
  // The short forms are -o with an argument, -h and -q; getopt_long moves the non-option arguments
  // behind the options, so options may follow INPUT and OUTPUT and the positionals are found from
  // optind on.
  while ((option = getopt_long(argc, argv, "o:hq", kOptions, nullptr)) != -1) {
    switch (option) {
      case 'o': options->output_dir = optarg; break;
      case kStrength:
        if (!parse_strength(optarg, &options->strength)) {
          return usage_error(kUsage, std::string("--strength takes a whole number from 0 to 10, not '") + optarg + "'");
        }
        break;
      case kMode:
        if (std::strcmp(optarg, "smooth") != 0 && std::strcmp(optarg, "optical") != 0) {
          return usage_error(kUsage, std::string("--mode is smooth or optical, not '") + optarg + "'");
        }
        options->mode = optarg;
        break;
      case kFormat:
        // The stored format is the table's own extension string, not optarg, so later code sees
        // the container's spelling.
        if (const Container *c = writable_container(optarg)) {
          options->format = c->extension;
          break;
        }
        return usage_error(kUsage, std::string("--format is one of ") + writable_extensions() + ", not '" + optarg + "'");
      case kCrop:
        if (std::strcmp(optarg, "auto") != 0 && std::strcmp(optarg, "max") != 0) {
          return usage_error(kUsage, std::string("--crop is auto or max, not '") + optarg + "'");
        }
        // crop_max is true only for "max", so a later --crop auto undoes an earlier --crop max.
        options->crop_max = std::strcmp(optarg, "max") == 0;
        break;
      case kMaxCrop:
        if (!parse_percent(optarg, &options->max_crop)) {
          return usage_error(kUsage, std::string("--max-crop takes a percentage from 0 to 40, not '") + optarg + "'");
        }
        break;
      case kHorizon:
        if (std::strcmp(optarg, "lock") != 0 && std::strcmp(optarg, "free") != 0) {
          return usage_error(kUsage, std::string("--horizon is lock or free, not '") + optarg + "'");
        }
        // "free", which the help text leaves out, is also accepted and sets lock_horizon false
        // again.
        options->lock_horizon = std::strcmp(optarg, "lock") == 0;
        break;
      case kCodec:
        if (std::strcmp(optarg, "h264") != 0 && std::strcmp(optarg, "hevc") != 0) {
          return usage_error(kUsage, std::string("--codec is h264 or hevc, not '") + optarg + "'");
        }
        options->codec = optarg;
        break;
      case kBitDepth:
        if (std::strcmp(optarg, "8") != 0 && std::strcmp(optarg, "10") != 0 && std::strcmp(optarg, "source") != 0) {
          return usage_error(kUsage, std::string("--bit-depth is 8, 10 or source, not '") + optarg + "'");
        }
        // Kept as text, including "source", which the run resolves from the input.
        options->bit_depth = optarg;
        break;
      case kCrf:
        if (!parse_crf(optarg, &options->crf)) {
          return usage_error(kUsage, std::string("--crf takes a whole number from 0 to 51, not '") + optarg + "'");
        }
        break;
      case kBitrate:
        if (!parse_bit_rate(optarg, &options->bit_rate)) {
          return usage_error(kUsage, std::string("--bitrate takes bits per second such as 8M or 800k, not '") +
                                         optarg + "'");
        }
        break;
      case kPreset:
        if (!known_preset(optarg)) {
          return usage_error(kUsage, std::string("--preset is one of ultrafast, superfast, veryfast, faster, fast, "
                                                 "medium, slow, slower, veryslow, placebo, not '") +
                                         optarg + "'");
        }
        options->preset = optarg;
        break;
      // The --no- flags only clear their option; no argument here sets one back to true.
      case kNoSharpen: options->sharpen = false; break;
      case kNoAudio: options->keep_audio = false; break;
      case kAudio:
        if (std::strcmp(optarg, "first") != 0 && std::strcmp(optarg, "all") != 0) {
          return usage_error(kUsage, std::string("--audio is first or all, not '") + optarg + "'");
        }
        options->audio = optarg;
        break;
      case kAudioCodec:
        if (std::strcmp(optarg, "aac") != 0 && std::strcmp(optarg, "copy") != 0) {
          return usage_error(kUsage, std::string("--audio-codec is aac or copy, not '") + optarg + "'");
        }
        options->audio_codec = optarg;
        break;
      case kNoSubtitles: options->subtitles = false; break;
      case kNoMetadata: options->metadata = false; break;
      case kNoFaststart: options->faststart = false; break;
      case kTransforms: options->transforms = optarg; break;
      case kSettings: options->settings = optarg; break;
      case kOverwrite: options->overwrite = true; break;
      case kReport: options->report_dir = optarg; break;
      case kJson: options->json = true; break;
      // -q and --quiet share one case.
      case 'q':
      case kQuiet: options->quiet = true; break;
      // The help goes to stdout; -1 tells the caller to stop before any work.
      case 'h': std::printf("%s\n%s", kUsage, help_text().c_str()); return -1;
      // getopt_long returns '?' for an unknown option or a missing argument and has already
      // printed its own message to stderr, so the usage error adds none.
      default: return usage_error(kUsage, "");
    }
  }
  // Whatever getopt_long did not take: the inputs, plus OUTPUT when there is no -o.
  std::vector<std::string> positional(argv + optind, argv + argc);
  if (options->output_dir.empty()) {
    // Exactly two without -o: a single path is refused, and so is "a.mp4 b.mp4 c.mp4".
    if (positional.size() != 2) return usage_error(kUsage, "stabilize takes INPUT and OUTPUT, or INPUT... -o DIR");
    options->inputs = {positional[0]};
    options->output = positional[1];
    // Refused before any analysis: the library would write its MP4 under a
    // name that promises another format. (A directory is no name at all:
    // the run says so.)
    if (options->format.empty() && !names_directory(options->output)) {
      // Checked only without --format, because --format chooses the container whatever the name
      // says; an empty problem means the extension is accepted.
      std::string problem = output_extension_problem(options->output);
      if (!problem.empty()) return usage_error(kUsage, problem);
    }
  } else {
    // In a batch every positional is an input; each output name is made later from the input and
    // DIR.
    if (positional.empty()) return usage_error(kUsage, "stabilize -o DIR needs at least one INPUT");
    options->inputs = positional;
  }
  // A negative crf and a bit_rate of 0 count as unset; the parsers store only crf 0 to 51 and
  // rates of at least 1, so giving both options trips this test.
  if (options->crf >= 0 && options->bit_rate > 0) return usage_error(kUsage, "--crf and --bitrate do not mix");
  // Checked after the loop, because options may come in any order: "-o out a.mp4 b.mp4
  // --transforms t.trf" is refused, while the same with one input passes.
  if (options->inputs.size() > 1 && (!options->transforms.empty() || !options->settings.empty())) {
    return usage_error(kUsage, "--transforms and --settings belong to one input; a batch analyzes each input");
  }
  // Only the arguments are checked here; whether DIR is a directory and whether the inputs exist
  // is left to the caller.
  return 0;
}

// Lets the command refuse problems it finds after parsing, such as two inputs that would get the
// same output name, with the same usage text.
int stabilize_usage_error(const std::string &message) { return usage_error(kUsage, message); }
