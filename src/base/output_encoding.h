// What a stabilization's options ask of the output's video encoding: codec,
// depth, rate control and speed. Plain data, read by the options JSON and
// by vstab's arguments alike; the stabilize pass turns it into encoder
// settings once it knows the input.
#pragma once

#include <cstdint>

enum class CodecChoice {
  kH264,
  kHevc,
  kByDepth,  // HEVC for outputs deeper than 8 bits (H.264 High 10 plays almost nowhere), else H.264
};

// bit_depth: 8 or 10, or this: 10 when the input has more than 8 bits per
// sample, else 8.
inline constexpr int kSourceDepth = 0;
// bit_rate: the input's own video bit rate (when the video stream states
// none, the container's rate less its audio streams'), uncapped.
inline constexpr std::int64_t kSourceBitRate = -1;

// Plain data without initialisers, so that the records holding it (the
// options, the session) stay trivially copyable; kLibraryEncoding holds the
// defaults.
struct OutputEncoding {
  CodecChoice codec;
  int bit_depth;         // 8, 10 or kSourceDepth
  int crf;               // 0 .. 51: constant quality; -1: an average bit rate
  std::int64_t bit_rate; // > 0 bits per second; 0: the library's rule; or kSourceBitRate
  const char *preset;    // one of kPresets; null: the library's ("fast")
};

// H.264, 8 bits, the library's bit rate and preset.
inline constexpr OutputEncoding kLibraryEncoding{CodecChoice::kH264, 8, -1, 0, nullptr};

// The encoders' speed presets, fastest first (x264 and x265 share them).
inline constexpr const char *kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                           "medium",    "slow",      "slower",   "veryslow", "placebo"};
