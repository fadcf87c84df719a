// frames.png: a few frames of the input (left) beside the same frames of the
// output (right), each pair labelled with its time.
#pragma once

#include <string>
#include <vector>

#include "platform/file_commit.h"
#include "vstab/report/video_samples.h"

// Where the pictures of a strip of `rows` pairs of thumb_width x
// thumb_height pictures go.
struct FrameStripLayout {
  int width = 0;
  int height = 0;
  int before_x = 0;   // left edge of the "before" pictures
  int after_x = 0;    // left edge of the "after" pictures
  int first_y = 0;    // top edge of the first row's pictures
  int row_step = 0;   // from one row's pictures to the next
};

// Thumbnails are at most this wide (smaller videos are shown at their size).
inline constexpr int kStripThumbMaxWidth = 400;

FrameStripLayout frame_strip_layout(int thumb_width, int thumb_height, int rows);

struct FramePair {
  double time = 0.0;       // seconds from the start of the input
  const RgbPicture *before = nullptr;
  const RgbPicture *after = nullptr;
};

// Draws the strip (all pictures the same size) and writes it as a PNG at
// `path`. False with a short reason in *error.
bool draw_frame_strip(const std::vector<FramePair> &pairs, const std::string &path, CommitRule rule,
                      std::string *error);
