// The frame source's deinterlacer: a picture made of two fields taken a
// moment apart shows combs wherever something moved, and warping such a
// picture smears the fields into each other. Interlaced video is therefore
// made progressive before any pass sees it, with libavfilter's bwdif, one
// frame for every frame (the rate and the timestamps kept). Progressive
// video goes through untouched.
#pragma once

#include <cstdint>
#include <deque>

#include "base/job_error.h"
#include "media/ffmpeg_holders.h"
#include "media/frame_work.h"

// Whether a stream's parameters say its pictures are interlaced, and which
// field is shown first.
struct FieldOrder {
  bool interlaced = false;
  bool top_first = true;
};
FieldOrder stream_field_order(const AVCodecParameters *parameters);

class Deinterlacer final : public FrameFilter {
 public:
  // For a stream of this field order: a stream flagged interlaced has every
  // frame deinterlaced (those not flagged themselves in the stream's field
  // order); any other stream has only the frames that are flagged
  // interlaced, from the first such frame on.
  void set_stream(FieldOrder order);

  bool filter(const AVFrame *frame, std::int64_t timestamp, FrameWork &next) override;

  // Whether frames have gone through bwdif since the stream was set.
  bool deinterlacing() const { return started_; }

  // After filter returned false: true when the deinterlacer itself failed
  // (rather than `next` declining a frame); the reason is in `failure`.
  bool failed() const { return failure_.cause.kind != ErrorCause::None; }
  // Records the failure in the job's text of *error ("oom", or
  // "deinterlace failed: %s").
  void report_failure(JobError *error) const;

  // Frees the filter and every frame it holds.
  void release();

 private:
  struct Failure {
    Cause cause;
    char text[160] = {};
  };

  bool wanted(const AVFrame *frame) const;
  bool start(const AVFrame *frame);
  bool push(const AVFrame *frame, std::int64_t timestamp);
  bool pass_on(FrameWork &next);
  bool end_of_frames(FrameWork &next);
  bool fail(int code, const char *what);

  FieldOrder stream_;
  bool started_ = false;  // from the first frame deinterlaced on, every frame goes through bwdif
  FilterGraphPtr graph_;
  AVFilterContext *source_ = nullptr;
  AVFilterContext *sink_ = nullptr;
  // The picture the graph was made for; a frame of another size or format
  // makes a new graph once the old one has given everything.
  int width_ = 0, height_ = 0, format_ = -1;
  // Pictures bwdif cannot read are first converted to planar 4:4:4.
  SwsContextPtr scaler_;
  FramePtr input_;   // the frame handed to the graph
  FramePtr output_;  // the frame the graph gives
  // Timestamps of the frames in the graph, oldest first: one frame comes out
  // for every frame that goes in, in order.
  std::deque<std::int64_t> timestamps_;
  Failure failure_;
};
