// Reading videos for the report, with the FFmpeg libraries: the picture
// size of the input (from its header, nothing decoded) and, from the
// before-and-after video a stabilization wrote ("compare"), the time of
// every frame and a few of its frames, split into their two halves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture in cairo's RGB24 layout (one native-endian 32-bit word per
// pixel, 0x00RRGGBB), rows of `stride` bytes.
struct RgbPicture {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

// The size of the first video stream's pictures, as its header tells.
// False with a short reason in *error.
bool read_video_size(const std::string &path, int *width, int *height, std::string *error);

struct CompareSamples {
  std::vector<double> times;        // seconds from the first frame, one per frame, in presentation order
  std::vector<RgbPicture> before;   // the left half of each wanted frame the video has, in the order asked
  std::vector<RgbPicture> after;    // its right half
};

// The times come from the packets alone; each frame numbered in `wanted`
// (in presentation order, from 0) is found by a seek and decoded from the
// key frame before it, and its halves are scaled to at most `max_width`
// wide, keeping their shape (the height made even). False with a short
// reason in *error.
bool read_compare_samples(const std::string &path, const std::vector<int> &wanted, int max_width,
                          CompareSamples *samples, std::string *error);
