// The small luma images the motion passes measure on: every decoded
// picture's luma scaled to one size, its rows packed, and blurred with the
// kernel table's boxblur3. The analysis takes a short side of 256 with
// bilinear scaling, the optical mode's measuring pass 512 with bicubic.
#pragma once

#include <cstdint>
#include <vector>

#include "media/ffmpeg_holders.h"

enum class LumaSetup { Ok, NoScaler, NoMemory };

class LumaImages {
 public:
  // For pictures of source_width x source_height: images of width x height,
  // scaled with the swscale filter `scale_flags` (SWS_BILINEAR, ...).
  // NoScaler when the scaler for the stream's pictures cannot be made.
  LumaSetup open(int source_width, int source_height, int width, int height, int scale_flags);

  // Reduces one decoded picture into the current image. Pictures of another
  // pixel format or size than the stream's get a scaler of their own, made
  // again only when they change. False when none can be made.
  bool reduce(const AVFrame *frame);
  // The same into `image`, width() x height() bytes with rows packed, for a
  // caller that keeps its images itself.
  bool reduce(const AVFrame *frame, std::uint8_t *image);

  // The current image becomes the previous one.
  void advance() {
    previous_.swap(current_);
    has_previous_ = true;
  }

  const std::uint8_t *current() const { return current_.data(); }
  const std::uint8_t *previous() const { return previous_.data(); }
  bool has_previous() const { return has_previous_; }  // advance() was called
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  bool fit_scaler(const AVFrame *frame);

  int width_ = 0, height_ = 0;
  int scale_flags_ = 0;
  SwsContextPtr scaler_;
  FramePtr scaled_;
  std::vector<std::uint8_t> previous_, current_;
  bool has_previous_ = false;
};
