// Reading a video for the report: the time of every frame and a few frames
// as pictures, decoded with the FFmpeg libraries.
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

struct VideoSamples {
  int width = 0;                 // the first video stream's picture size
  int height = 0;
  std::vector<double> times;     // seconds from the first frame, one per decoded frame
  std::vector<RgbPicture> pictures;  // one per wanted frame that the video has, in the order asked
};

// The size the wanted frames are scaled to: width x height when both are
// set, else the picture's own size shrunk to at most max_width, keeping its
// aspect (the height made even).
struct ThumbSize {
  int max_width = 0;
  int width = 0;
  int height = 0;
};

// Decodes the first video stream of `path` completely; the frames numbered
// in `wanted` (in presentation order, from 0) are scaled to the thumb size.
// False with a short reason in *error.
bool read_video_samples(const std::string &path, const std::vector<int> &wanted, ThumbSize thumb,
                        VideoSamples *samples, std::string *error);
