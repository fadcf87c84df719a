// What `vstab stabilize` was asked to do, as parsed from its arguments.
#pragma once

#include <string>
#include <vector>

struct StabilizeOptions {
  std::vector<std::string> inputs;
  std::string output;         // INPUT OUTPUT form: the output file
  std::string output_dir;     // -o DIR form: where each input's output goes
  int strength = -1;          // 0..10; -1: the one the measured shake suggests
  std::string mode = "optical";  // "optical" or "smooth"
  std::string format;         // --format EXT: the container whatever the output's name ("" by its extension)
  // The video encoding; by default the source's depth (and HDR) is kept,
  // HEVC for outputs deeper than 8 bits, at the input's own video bit rate.
  std::string codec = "auto";       // --codec h264|hevc
  std::string bit_depth = "source"; // --bit-depth 8|10|source
  int crf = -1;                     // --crf 0..51: constant quality instead of a bit rate
  long long bit_rate = 0;           // --bitrate RATE in bits per second; 0: the input's
  std::string preset;               // --preset NAME ("" the library's)
  bool crop_max = false;      // --crop max: keep the full frame
  double max_crop = -1.0;     // --max-crop PERCENT: the most the crop may take (0 .. 40); -1: no cap
  bool lock_horizon = false;  // --horizon lock
  bool sharpen = true;
  bool keep_audio = true;
  std::string audio = "all";         // --audio first|all
  std::string audio_codec = "copy";  // --audio-codec aac|copy
  bool subtitles = true;      // --no-subtitles: leave out the subtitle streams
  bool metadata = true;       // --no-metadata: leave out tags and chapters
  bool faststart = true;      // --no-faststart: MP4/MOV index where the muxer puts it (last)
  std::string transforms;     // --transforms FILE
  std::string settings;       // --settings FILE
  bool json = false;
  bool quiet = false;
  bool overwrite = false;
  std::string report_dir;     // --report DIR: path.png and frames.png (a batch: DIR/<input name>/)
};

// Parses the arguments after "stabilize" (argv[0] is the command's name).
// Returns 0 with `options` filled, 2 after printing what is wrong and the
// usage line, or -1 after printing the help text (the caller exits 0).
int parse_stabilize_arguments(int argc, char **argv, StabilizeOptions *options);

// Prints "vstab: <message>" and the usage lines of `vstab stabilize` to
// stderr; returns the usage exit status.
int stabilize_usage_error(const std::string &message);
