// The options of a stabilization and the reader of their JSON text.
#pragma once

#include "base/containers.h"
#include "base/output_encoding.h"
#include "base/text.h"

// How a stabilization finds its camera path: "smooth", the moving average of
// the analysis's path, or "optical", which measures the motion again and
// optimises the path within the crop.
enum class StabilizeMode { Smooth, Optical };

// The mode's name as the options and the reports spell it.
const char *mode_name(StabilizeMode mode);

// Options of a stabilization (all zero for an analysis).
struct StabilizeOptions {
  StabilizeMode mode;
  int strength;
  int auto_strength;  // "strength":"auto": the strength the measured shake suggests
  int crop_max;
  double max_crop;   // "max_crop": percent of the width the crop may take, 0 .. 40; -1 when not given
  int lock_horizon;  // "horizon":"lock"
  int sharpen;
  int keep_audio;
  char transforms[kPathSize];
  char settings[kPathSize];
  char plan[kPathSize];  // "plan": where the applied plan's CSV goes; empty: nowhere
  char compare[kPathSize];  // "compare": where the before-and-after video goes; empty: nowhere
  const Container *container;  // "format": the output's container; null: by the output path
  bool all_audio;              // "audio":"all": every audio stream, not only the first
  bool copy_audio;             // "audio_codec":"copy": audio copied where the container holds it
  bool subtitles;              // "subtitles": subtitle streams carried
  bool metadata;               // "metadata": tags and chapters carried over
  bool faststart;              // "faststart": MP4/MOV index before the data
  OutputEncoding encoding;     // "codec", "bit_depth", "crf", "bitrate", "preset"
  // "overwrite": 1, the finished output replaces a file at its path; 0, the
  // job fails instead, also when the file appeared while it ran.
  int overwrite;
};

// The options that stand when the caller's JSON is absent, empty or silent:
// mode "smooth", strength 5, crop_max 0, no max_crop, the horizon free,
// sharpen 1, keep_audio 1, no transforms path, no settings path, no plan,
// no before-and-after video, the container by the output path, the first
// audio track encoded, no subtitles, tags and chapters carried, the index
// where the muxer puts it, overwrite 1.
StabilizeOptions default_stabilize_options();

enum class OptionsStatus {
  Ok,
  // Not valid JSON (the caller reports "bad options_json"): this includes
  // integers beyond 64 bits, nesting deeper than 1024 levels and invalid
  // UTF-8 (and, should it ever happen, no memory for the parse).
  NotJson,
  // A "transforms", "settings", "plan" or "compare" path longer than 1023
  // bytes, which would name another file once cut (the caller reports "path
  // too long").
  PathTooLong,
  // A key beyond the original seven with a value outside its range (the
  // caller reports "bad option <key>").
  BadOption,
};

// Fills *out with the defaults, then reads `json` (strict JSON in UTF-8) over
// them. A null or empty text, or a root that is not an object, leaves the
// defaults. Unless the result is Ok, *out holds the defaults; for BadOption
// *bad_key (when not null) names the key, a static text. In string values
// the escapes \udc80 to \udcff stand for the bytes 0x80 to 0xFF, so a path
// that is not UTF-8 can be given (Python's json.dumps writes them for such a
// path).
//
// The original keys take any value, each by its own lenient rule. Keys added
// since are strict:
// - "format", one of the container table's extensions (ignoring case),
//   chooses the output's container whatever its name;
// - "codec": "h264" (the default), "hevc", or "auto" (HEVC for outputs
//   deeper than 8 bits, else H.264);
// - "bit_depth": 8 (the default), 10, or "source" (10 when the input has
//   more than 8 bits per sample);
// - "crf": constant quality, a whole number 0 to 51;
// - "bitrate": an average in bits per second, any positive number, or
//   "source" (the input's own video bit rate); not with "crf";
// - "preset": the encoder's speed preset, "ultrafast" to "placebo"
//   (default "fast");
// - "max_crop": a number from 0 to 40, the most the crop may take;
// - "horizon": "lock" or "free";
// - "audio" ("first" or "all") keeps the first or every audio stream;
// - "audio_codec" ("aac" or "copy") encodes it again or copies it;
// - "subtitles" (true or false) carries the subtitle streams;
// - "metadata" (true or false) carries the input's tags and chapters;
// - "faststart" (true or false) puts an MP4/MOV/M4V index before the data.
// - "overwrite": true or false.
OptionsStatus read_stabilize_options(const char *json, StabilizeOptions *out, const char **bad_key = nullptr);
