// The before-and-after video of a stabilization: each input frame on the
// left, its stabilized frame on the right, both scaled so that the pair is at
// most 1280 pixels wide, encoded as 8-bit 4:2:0 H.264 whatever the output's
// depth and codec. It is made from the pictures the stabilize pass already
// holds (no decoding of its own) through an Output of its own, so it is
// written beside its path and takes it only when committed.
#pragma once

#include <cstdint>

#include "base/containers.h"
#include "media/ffmpeg_holders.h"
#include "mux/output.h"
#include "mux/video_timing.h"

// Width and height of each half for pictures of width x height: the
// picture's own size, or scaled down to at most 640 wide, the width a
// multiple of 32 (so both halves start on aligned samples) and the height
// even, the shape kept.
struct HalfSize {
  int width = 0;
  int height = 0;
};
HalfSize side_by_side_half(int width, int height);

class SideBySide {
 public:
  // Opens the video at `path` (its container by the path, MP4 for an
  // extension the table does not name; it must hold H.264) for pictures of
  // `input` (the job's input facts: size, rate, timing, aspect ratio,
  // colour). False with the message in `error` as Output::open gives it.
  bool open(const char *path, const OutputVideoParams &input, JobError *error, const JobControl *control);

  // Scales `before` (a decoded input picture, any format) into the left
  // half and `after` (its stabilized picture) into the right one, and
  // encodes the pair at the input timestamp. False when memory ran out or
  // the encoder refused the pair (failed() then tells it).
  bool write(const AVFrame *before, const AVFrame *after, std::int64_t input_pts);

  // End of input: drains the encoder and writes the trailer.
  bool finish() { return out_.finish(); }
  bool write_trailer() { return out_.write_trailer(); }
  bool close_file() { return out_.close_file(); }
  CommitResult commit(CommitRule rule) { return out_.commit(rule); }
  void release();

  bool failed() const { return out_.failed(); }
  const Output &output() const { return out_; }

 private:
  bool scale_into(SwsContextPtr &scaler, const AVFrame *picture, int x);

  Output out_;
  HalfSize half_;
  SwsContextPtr left_, right_;
  FramePtr frame_;
};
